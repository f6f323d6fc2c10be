#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "core/utils/next_pass_call.h"
#include "features/chat/domain/dropped_file.h"
#include "features/chat/domain/message_layout_config.h"
#include "features/chat/presentation/models/message_list_model.h"
#include "features/settings/domain/app_settings_model.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace ostrel {

class ChatBackend;
class TimelineNotifier;
class TypingUsers;

// What the conversation view shows of one room, for QML: its header, its
// messages, the typing users, the highlighted message, the message layout
// and the wallpaper, each following its provider. Its `roomId` is the
// conversation's key (ConversationKey: the room id of a Matrix room, with the
// network and the owning account for any other), which routes every
// operation. While it holds one, that conversation is the open one (the
// timelines' active room).
class ChatRoom : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    // "demo", "session", "telegram" or "matrix".
    Q_PROPERTY(QString kind READ kind NOTIFY headerChanged)
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    // The room picture's download address, empty when there is none.
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY headerChanged)
    // The current Matrix client knows the room.
    Q_PROPERTY(bool known READ isKnown NOTIFY headerChanged)
    Q_PROPERTY(bool encrypted READ isEncrypted NOTIFY headerChanged)
    Q_PROPERTY(QString directPartnerId READ directPartnerId NOTIFY headerChanged)
    Q_PROPERTY(bool hasPinnedEvents READ hasPinnedEvents NOTIFY headerChanged)
    Q_PROPERTY(QString homeserver READ homeserver NOTIFY headerChanged)
    // Null while the room has no message list (a protocol without one here).
    Q_PROPERTY(ostrel::MessageListModel *messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    // Why the messages could not be loaded; empty while they load.
    Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY loadedChanged)
    // Why the account cannot post here, in words; empty where it can.
    Q_PROPERTY(QString writeRefusal READ writeRefusal NOTIFY loadedChanged)
    Q_PROPERTY(QStringList typingNames READ typingNames NOTIFY typingNamesChanged)
    Q_PROPERTY(QString highlightedEventId READ highlightedEventId NOTIFY highlightedEventIdChanged)
    // The highlighted message's row when it is loaded, else -1.
    Q_PROPERTY(int highlightedRow READ highlightedRow NOTIFY highlightedEventIdChanged)
    Q_PROPERTY(ostrel::MessageLayoutConfig layoutConfig READ layoutConfig NOTIFY layoutConfigChanged)
    // The wallpaper's image, empty when there is none or its file is gone.
    Q_PROPERTY(QUrl wallpaperSource READ wallpaperSource NOTIFY wallpaperChanged)
    Q_PROPERTY(double wallpaperOpacity READ wallpaperOpacity NOTIFY wallpaperChanged)
    Q_PROPERTY(double wallpaperBlur READ wallpaperBlur NOTIFY wallpaperChanged)

public:
    explicit ChatRoom(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    ChatRoom(ProviderContainer &container, QObject *parent = nullptr);
    ~ChatRoom() override;

    void classBegin() override {}
    void componentComplete() override;

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);

    QString kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString avatarUrl() const { return m_avatarUrl; }
    bool isKnown() const { return m_known; }
    bool isEncrypted() const { return m_encrypted; }
    QString directPartnerId() const { return m_directPartnerId; }
    bool hasPinnedEvents() const { return m_hasPinnedEvents; }
    QString homeserver() const { return m_homeserver; }
    MessageListModel *messages() const { return m_model.get(); }
    bool isLoaded() const;
    QString loadFailure() const;
    QString writeRefusal() const;
    QStringList typingNames() const;
    QString highlightedEventId() const;
    int highlightedRow() const;
    MessageLayoutConfig layoutConfig() const;
    QUrl wallpaperSource() const;
    double wallpaperOpacity() const;
    double wallpaperBlur() const;

    // The picture source of a message's media, scaled to fit the size:
    // only Matrix content addresses, fetched with the account's token; empty
    // for anything else (a path or web address in a message is never read).
    Q_INVOKABLE QString mediaSource(const QString &contentAddress, int width, int height) const;
    // The first web address in a message's plain body, which gets a preview
    // card; empty when there is none.
    Q_INVOKABLE QString firstWebAddress(const QString &body) const;
    // One page of older history, when the room has a backend.
    Q_INVOKABLE void requestHistory();
    // Loads the messages again after a failed load.
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void highlight(const QString &eventId);
    Q_INVOKABLE void clearHighlight();
    Q_INVOKABLE void sendText(const QString &text);
    // Asks the screen for the detail sheet of a custom emoji met here.
    Q_INVOKABLE void showEmojiDetail(const QString &shortcode, const QString &mxcUrl, const QString &mimeType)
    {
        Q_EMIT emojiDetailRequested(shortcode, mxcUrl, mimeType);
    }
    // A message of the user's whose send failed: sent again (a failure is
    // told through actionFailed), or dropped unsent.
    Q_INVOKABLE void retrySend(const QString &eventId);
    Q_INVOKABLE void discardFailedSend(const QString &eventId);
    Q_INVOKABLE void toggleReaction(const QString &eventId, const QString &key, const QString &ownReactionEventId = {});
    // Sends dropped files one after another, without waiting for each.
    Q_INVOKABLE void dropFiles(const QList<QUrl> &urls);
    // Offers the dates to jump to (jumpToDateOffered): from the room's
    // oldest cached message, or a year back, to today.
    Q_INVOKABLE void offerJumpToDate();
    // Highlights the first message of `day`, paging history in when needed.
    void jumpToDate(QDate day);
    // The same for a day as the date picker names it (month 1 to 12).
    Q_INVOKABLE void jumpToDay(int year, int month, int day) { jumpToDate(QDate(year, month, day)); }

Q_SIGNALS:
    void roomIdChanged();
    void headerChanged();
    void messagesChanged();
    void loadedChanged();
    void typingNamesChanged();
    void highlightedEventIdChanged();
    void layoutConfigChanged();
    void wallpaperChanged();
    // The dates as "yyyy-MM-dd".
    void jumpToDateOffered(const QString &first, const QString &last);
    // The user sent a message here (the view shows the newest message).
    void sendStarted();
    // A send or reaction failed; `message` says why.
    void actionFailed(const QString &message);
    void noMessagesForDate();
    void emojiDetailRequested(const QString &shortcode, const QString &mxcUrl, const QString &mimeType);

private:
    QCoro::Task<> offerDates(QString roomId);
    QCoro::Task<> jumpTo(QString roomId, QDate day);
    void attach(ProviderContainer *container);
    void reload();
    void reloadHeader();
    void reloadMessages();
    void startUpload(const DroppedFile &file);
    QCoro::Task<> send(QString roomId, QString text);
    QCoro::Task<> retry(QString roomId, QString eventId);
    QCoro::Task<> toggle(QString roomId, QString eventId, QString key, QString ownReactionEventId);
    std::shared_ptr<TimelineNotifier> timelines() const;
    std::optional<WallpaperConfig> wallpaper() const;
    void useTheRoomsAccount();
    void setActive();
    void releaseActive();
    // Tells the backends which room is shown here; empty: none.
    void showOnScreen(const QString &roomId);
    template<typename T>
    std::shared_ptr<T> follow(std::shared_ptr<T> value);

    ProviderContainer *m_container = nullptr;
    QString m_roomId;
    QString m_kind;
    QString m_title;
    QString m_avatarUrl;
    bool m_known = false;
    bool m_encrypted = false;
    QString m_directPartnerId;
    bool m_hasPinnedEvents = false;
    QString m_homeserver;
    std::shared_ptr<RoomMessages> m_messages;
    std::unique_ptr<MessageListModel> m_model;
    std::shared_ptr<TypingUsers> m_typing;
    // The values whose signals this object follows, and their connections;
    // both replaced at each reload.
    std::vector<std::shared_ptr<QObject>> m_followed;
    std::unique_ptr<QObject> m_connections;
    QPointer<TimelineNotifier> m_activeIn;
    QString m_onScreenRoomId;
    std::shared_ptr<ChatBackend> m_onScreenBackend;
    NextPassCall m_reloadLater{this, [this] { reload(); }};
    NextPassCall m_activateLater{this, [this] { setActive(); }};
    Logger m_log{QStringLiteral("ChatScreen")};
};

} // namespace ostrel
