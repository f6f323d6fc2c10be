#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/message_display.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

class ChatBackend;
class ProviderContainer;
class RecentReactions;

// The actions on one message of the open room, for the message menu (popup
// or sheet) and its reaction picker. `prepare` chooses the message; the
// entries follow the room's backend and its capabilities, whether the
// message is the user's own and its kind. Actions that end in a short
// confirmation announce it through `toast` or `snack`.
class MessageMenu : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(QString eventId READ eventId NOTIFY messageChanged)
    // Entry values in menu order: "reply", "react", "copy", "save",
    // "bookmark", "forward", "edit", "delete"; for a message whose send
    // failed "retry", "copy", "delete" (which drops it unsent), and only
    // "copy" while it is being sent.
    Q_PROPERTY(QStringList entries READ entries NOTIFY messageChanged)
    Q_PROPERTY(bool canReact READ canReact NOTIFY messageChanged)
    Q_PROPERTY(bool bookmarked READ isBookmarked NOTIFY bookmarkedChanged)
    // The six keys of the quick-reaction row: the newest recent ones, or the
    // fixed six while there are none.
    Q_PROPERTY(QStringList quickReactions READ quickReactions NOTIFY recentReactionsChanged)
    Q_PROPERTY(QStringList recentReactions READ recentReactions NOTIFY recentReactionsChanged)
    Q_PROPERTY(QStringList pickerEmoji READ pickerEmoji CONSTANT)

public:
    static const QStringList fixedQuickReactions;
    static const QStringList fixedPickerEmoji;

    explicit MessageMenu(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    MessageMenu(ProviderContainer &container, QObject *parent = nullptr);
    ~MessageMenu() override;

    void classBegin() override {}
    void componentComplete() override;

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    QString eventId() const { return m_message.eventId; }
    QStringList entries() const { return m_entries; }
    bool canReact() const { return m_entries.contains(QStringLiteral("react")); }
    bool isBookmarked() const { return m_bookmarked; }
    QStringList quickReactions() const;
    QStringList recentReactions() const;
    QStringList pickerEmoji() const { return fixedPickerEmoji; }

    // The entries for `message` in a room served by `backend` (none: a demo
    // room or a missing client).
    static QStringList entriesFor(const MessageDisplay &message, const ChatBackend *backend);
    // The shortcode of a key of the form ":shortcode:", else empty.
    static QString shortcodeOf(const QString &key);

    // Chooses the message of the open room with that event id; `prepared`
    // follows once its bookmark state is known.
    Q_INVOKABLE void prepare(const QString &eventId);
    Q_INVOKABLE void reply();
    Q_INVOKABLE void edit();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void save();
    Q_INVOKABLE void toggleBookmark();
    // Deletes the message (after the view's confirmation).
    Q_INVOKABLE void remove();
    Q_INVOKABLE void retrySend();
    // A reaction key from the quick row or the recent ones: a ":shortcode:"
    // of a local custom emoji reacts with that emoji, anything else with the
    // key as it is.
    Q_INVOKABLE void react(const QString &key);
    // Reacts with a custom emoji (a CustomEmoji, as the sticker picker hands
    // it over).
    Q_INVOKABLE void reactWithEmoji(const QVariant &emoji);

Q_SIGNALS:
    void roomIdChanged();
    void messageChanged();
    void bookmarkedChanged();
    void recentReactionsChanged();
    void prepared();
    // `icon` names the toast's icon.
    void toast(const QString &text, const QString &icon);
    // `durationMs` 0 means the default.
    void snack(const QString &text, int durationMs);

private:
    QCoro::Task<> tellFailure(QCoro::Task<> reaction);
    QCoro::Task<> readBookmark(QString eventId);
    QCoro::Task<> saveMedia(MessageDisplay message);
    QCoro::Task<> toggle(MessageDisplay message, QString roomId);
    QCoro::Task<> reactWithKey(QString roomId, QString eventId, QString key);
    void attach(ProviderContainer *container);
    std::optional<QString> roomName() const;

    ProviderContainer *m_container = nullptr;
    QString m_roomId;
    MessageDisplay m_message;
    QStringList m_entries;
    bool m_bookmarked = false;
    std::shared_ptr<RecentReactions> m_recent;
    Logger m_log{QStringLiteral("MessageMenu")};
};

} // namespace ostrel
