#pragma once

#include "core/providers/provider_container.h"
#include "features/emoji/domain/custom_emoji.h"
#include "features/emoji/presentation/models/emoji_pack_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <QCoro/QCoroTask>

namespace ostrel {

// The publish dialog's state: the local packs, the chosen one with its emoji
// (followed while chosen), and publishing it into one Matrix room as the
// room state "im.ponies.room_emotes" under the pack's slug. Only emoji with
// a Matrix content address are published.
class PublishPackNotifier : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(ostrel::EmojiPackListModel *packs READ packs NOTIFY packsChanged)
    // "loading", "error" or "ready"; `packsError` is the failure's text.
    Q_PROPERTY(QString packsStatus READ packsStatus NOTIFY packsChanged)
    Q_PROPERTY(QString packsError READ packsError NOTIFY packsChanged)
    // -1 while none is chosen.
    Q_PROPERTY(qint64 selectedPackId READ selectedPackId NOTIFY selectionChanged)
    // The chosen pack is still among the packs.
    Q_PROPERTY(bool selectionListed READ selectionListed NOTIFY selectionChanged)
    Q_PROPERTY(bool previewLoading READ previewLoading NOTIFY previewChanged)
    Q_PROPERTY(int readyCount READ readyCount NOTIFY previewChanged)
    Q_PROPERTY(int emojiCount READ emojiCount NOTIFY previewChanged)
    // The first 20 emoji: {"url": file URL or "", "animated": bool}.
    Q_PROPERTY(QVariantList preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(bool publishing READ publishing NOTIFY publishingChanged)

public:
    static constexpr int previewSize = 20;

    explicit PublishPackNotifier(QObject *parent = nullptr);
    // Outside QML: over `container` at once.
    explicit PublishPackNotifier(ProviderContainer &container, QObject *parent = nullptr);
    ~PublishPackNotifier() override;

    const QString &roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    EmojiPackListModel *packs() const { return m_packs.get(); }
    QString packsStatus() const;
    QString packsError() const { return m_packs ? m_packs->error() : QString(); }
    qint64 selectedPackId() const { return m_selectedPackId; }
    bool selectionListed() const;
    bool previewLoading() const;
    int readyCount() const;
    int emojiCount() const { return int(m_emojis.size()); }
    QVariantList preview() const;
    bool publishing() const { return m_publishing; }

    Q_INVOKABLE void select(qint64 packId);
    // The chosen pack's emoji as loaded now: `published` with the toast's
    // text once the room holds them, `failed` with the snack bar's text
    // otherwise. Nothing without a current Matrix client that knows the room.
    Q_INVOKABLE void publish();
    QCoro::Task<> publishPack();

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void roomIdChanged();
    void packsChanged();
    void selectionChanged();
    void previewChanged();
    void publishingChanged();
    void published(const QString &message);
    void failed(const QString &message);

private:
    void attach(ProviderContainer *container);
    void takeEmojis();
    void setPublishing(bool publishing);

    ProviderContainer *m_container = nullptr;
    QString m_roomId;
    std::unique_ptr<EmojiPackListModel> m_packs;
    qint64 m_selectedPackId = -1;
    std::unique_ptr<sql::Watch<std::vector<CustomEmojiRow>>> m_emojiWatch;
    QList<CustomEmoji> m_emojis;
    bool m_publishing = false;
};

} // namespace ostrel
