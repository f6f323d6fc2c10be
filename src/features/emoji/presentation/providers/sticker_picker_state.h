#pragma once

#include "database/sql/watch.h"
#include "database/tables/custom_emojis_table.h"
#include "features/emoji/presentation/models/custom_emoji_list_model.h"
#include "features/emoji/presentation/models/emoji_pack_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QSortFilterProxyModel>
#include <QTimer>

#include <QCoro/QCoroTask>

namespace ostrel {

class ChatBackend;
class ProviderContainer;

// The packs whose name holds a text, of those a test keeps.
class EmojiPackFilter : public QSortFilterProxyModel
{
public:
    using Test = std::function<bool(const EmojiPackRow &)>;
    void setTest(Test test);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    Test m_test;
};

namespace StickerPickerStatusNs {
Q_NAMESPACE
enum class StickerPickerStatus { Loading, Failed, Ready };
Q_ENUM_NS(StickerPickerStatus)
} // namespace StickerPickerStatusNs
using StickerPickerStatus = StickerPickerStatusNs::StickerPickerStatus;

// What one shown sticker and emoji picker holds: the local packs, filtered
// by name while a search text is typed, the selected pack and its emoji, and
// the shortcode search over all packs, which runs after 150 ms of quiet
// typing. Nothing of it is stored; a new picker starts on the first pack with
// an empty search.
class StickerPickerState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(ostrel::StickerPickerStatusNs::StickerPickerStatus status READ status NOTIFY packsChanged)
    Q_PROPERTY(QString error READ error NOTIFY packsChanged)
    // Every pack offered, whatever the search.
    Q_PROPERTY(int packCount READ packCount NOTIFY packsChanged)
    // The packs whose name holds the search text.
    Q_PROPERTY(QAbstractItemModel *packs READ packs CONSTANT)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedPackName READ selectedPackName NOTIFY selectionChanged)
    Q_PROPERTY(bool selectedPackFromTelegram READ selectedPackFromTelegram NOTIFY selectionChanged)
    // The selected pack's emoji and how their loading went.
    Q_PROPERTY(CustomEmojiListModel *packEmojis READ packEmojis CONSTANT)
    Q_PROPERTY(ostrel::StickerPickerStatusNs::StickerPickerStatus packStatus READ packStatus NOTIFY packEmojisChanged)
    Q_PROPERTY(QString packError READ packError NOTIFY packEmojisChanged)
    // The hits of the last answered shortcode search.
    Q_PROPERTY(CustomEmojiListModel *searchResults READ searchResults CONSTANT)
    // The room a GIF is sent into; none in the reaction picker.
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY gifsOfferedChanged)
    // The room a reaction is picked for: only what its backend can react
    // with is offered. None outside the reaction picker.
    Q_PROPERTY(QString reactionRoomId READ reactionRoomId WRITE setReactionRoomId NOTIFY reactionRoomIdChanged)
    // Whether the GIF tab is shown: there is a GIF source (a Telegram
    // account), and the room's backend sends animations.
    Q_PROPERTY(bool gifsOffered READ gifsOffered NOTIFY gifsOfferedChanged)

public:
    static constexpr int searchDelayMs = 150;

    explicit StickerPickerState(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    StickerPickerState(ProviderContainer &container, QObject *parent = nullptr);
    ~StickerPickerState() override;

    void classBegin() override {}
    void componentComplete() override;

    StickerPickerStatus status() const;
    QString error() const { return m_allPacks ? m_allPacks->error() : QString(); }
    int packCount() const;
    QAbstractItemModel *packs() { return &m_packs; }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    QString selectedPackName() const;
    bool selectedPackFromTelegram() const;
    CustomEmojiListModel *packEmojis() { return &m_packEmojis; }
    StickerPickerStatus packStatus() const { return m_packStatus; }
    QString packError() const { return m_packError; }
    CustomEmojiListModel *searchResults() { return &m_searchResults; }
    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    bool gifsOffered() const { return m_gifsOffered; }
    QString reactionRoomId() const { return m_reactionRoomId; }
    void setReactionRoomId(const QString &roomId);

Q_SIGNALS:
    void packsChanged();
    void queryChanged();
    void selectionChanged();
    void packEmojisChanged();
    void gifsOfferedChanged();
    void reactionRoomIdChanged();

private:
    void attach(ProviderContainer *container);
    void followFilter();
    void followSelectedPack();
    const EmojiPackRow *selectedPack() const;
    QCoro::Task<> searchShortcodes(QString text);
    void followGifSource();
    void followReactionRoom();
    QList<CustomEmoji> offered(QList<CustomEmoji> emojis) const;

    ProviderContainer *m_container = nullptr;
    std::unique_ptr<EmojiPackListModel> m_allPacks;
    EmojiPackFilter m_packs;
    QString m_query;
    int m_selectedIndex = 0;
    std::optional<qint64> m_shownPackId;
    std::unique_ptr<sql::Watch<std::vector<CustomEmojiRow>>> m_packWatch;
    CustomEmojiListModel m_packEmojis;
    StickerPickerStatus m_packStatus = StickerPickerStatus::Loading;
    QString m_packError;
    CustomEmojiListModel m_searchResults;
    QTimer m_debounce;
    QString m_roomId;
    bool m_gifsOffered = false;
    QString m_reactionRoomId;
    std::shared_ptr<ChatBackend> m_reactionBackend;
};

} // namespace ostrel
