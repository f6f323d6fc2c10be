#pragma once

#include "core/utils/logger.h"
#include "core/utils/next_pass_call.h"
#include "features/chat/domain/room_messages.h"
#include "features/telegram/data/telegram_client_manager.h"
#include "features/telegram/data/telegram_timeline_repository.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The message lists of the Telegram chats the user opens, kept current, by
// their conversation key (ConversationKey), which names the account whose
// client serves the chat: two accounts' chats of the same id are two lists.
// A chat shown for the first time is opened on that account's client; its newest page comes from TDLib's local database, then from
// the server, and that client's updates bring new, edited, deleted and
// reacted messages. Lists are ordered by message id, newest first, and every
// page is merged into the list by message id, so a page never hides what
// arrived live. A chat that no client could open is tried again when it is
// next shown; one that shows nothing says why. Media a page names but TDLib does not hold yet are downloaded
// after the page shows, each filling in its row when it ends.
class TelegramTimelineNotifier : public QObject
{
    Q_OBJECT

public:
    explicit TelegramTimelineNotifier(std::shared_ptr<TelegramClientManager> manager, QObject *parent = nullptr);

    // The room's list; not loaded until a first message is known.
    std::shared_ptr<RoomMessages> messages(const QString &roomId);
    // Starts loading the room unless it is loading or open.
    void ensureTimeline(const QString &roomId);
    // Appends the page older than the oldest message shown; does nothing
    // while one is being read for the room.
    QCoro::Task<> requestHistory(QString roomId);
    // Raises one emoji's count on one message at once, until TDLib's next
    // reaction update of that message.
    void addLocalReaction(const QString &roomId, const QString &eventId, const QString &emoji);
    // Takes back a local reaction that TDLib refused.
    void removeLocalReaction(const QString &roomId, const QString &eventId, const QString &emoji);
    // The client of the account the room was opened on; null when it is not
    // open.
    std::shared_ptr<TdLibClient> clientOf(const QString &roomId) const;
    // The room's own sent file shows from where it lies.
    void acceptSentFile(const QString &roomId, const QString &path);
    // While a room is on screen, its messages are viewed: TDLib hears of
    // each one that arrives, and the chat's unread count falls.
    void setOnScreen(const QString &roomId, bool onScreen);

    // A text TDLib refused stays in the list, newest and failed, until it is
    // sent again or dropped. Gives its event id.
    QString addUnsent(const QString &roomId, const QString &text);
    // The text of such a message; none for any other event id.
    std::optional<QString> unsentText(const QString &roomId, const QString &eventId);
    void setUnsentStatus(const QString &roomId, const QString &eventId, MessageStatus status);
    // Whether the row of the event is one whose send failed, unsent or kept
    // by TDLib.
    bool isFailed(const QString &roomId, const QString &eventId);
    void removeUnsent(const QString &roomId, const QString &eventId);
    static bool isUnsent(const QString &eventId) { return eventId.startsWith(QLatin1String("tg_unsent_")); }

Q_SIGNALS:
    // TDLib's verdict on an own message of the room that was being sent
    // under `temporaryId`: the sent message, or why it failed (`failure` not
    // empty). The sends that wait for it hear it here.
    void sendSettled(const QString &roomId, qint64 temporaryId, const QJsonObject &message, const QString &failure);

private:
    enum class RoomState { Loading, Open, Failed };
    // The downloaded files of one message.
    struct MediaPaths
    {
        std::optional<QString> media;
        std::optional<QString> thumbnail;
    };
    struct Room
    {
        RoomState state = RoomState::Loading;
        qint64 chatId = 0;
        std::shared_ptr<TelegramTimelineRepository> repository;
        std::weak_ptr<TdLibClient> client;
        bool readingHistory = false;
        QString accountUserId;
        // It was open on a client that has gone: opened again on the
        // account's next one.
        bool clientGone = false;
        // The newest message TDLib was told was seen.
        qint64 viewedUpTo = 0;
        // By event id: what downloads brought, kept for the pages that
        // convert the message again.
        QHash<QString, MediaPaths> downloaded;
        // Event ids, with "/thumbnail" for thumbnails, being downloaded.
        QSet<QString> downloading;
    };

    void followClients();
    void reopenWhenReady(const QString &roomId, const std::shared_ptr<TdLibClient> &client);
    QCoro::Task<> open(QString roomId, QString accountUserId, qint64 chatId);
    QCoro::Task<> showLocalPage(QString roomId);
    QCoro::Task<> loadServerPage(QString roomId);
    void failLoad(const QString &roomId, const QString &reason);
    void follow(const QString &roomId, const std::shared_ptr<TdLibClient> &client);
    void handleUpdate(const QString &roomId, const QJsonObject &update);
    QCoro::Task<> reviewWriteAccess(QString roomId, std::shared_ptr<TdLibClient> client);
    QCoro::Task<> addNewMessage(QString roomId, QJsonObject message);
    void settleSend(const QString &roomId, const QJsonObject &update);
    QCoro::Task<> replaceSent(QString roomId, QJsonObject message, QJsonValue oldMessageId);
    void changeContent(const QString &roomId, const QJsonObject &update);
    void markEdited(const QString &roomId, const QJsonObject &update);
    void changeReactions(const QString &roomId, const QJsonObject &update);
    void deleteMessages(const QString &roomId, const QJsonObject &update);
    // Adds the messages the list lacks and takes the page's version of those
    // it holds, keeping the order by message id.
    void merge(const QString &roomId, const QList<MessageDisplay> &page);
    // Starts the downloads the page's messages wait for.
    void fetchMedia(const QString &roomId, const QList<MessageDisplay> &page);
    QCoro::Task<> fillIn(QString roomId, QString eventId, TelegramTimelineRepository::MediaDownload download);
    // The file helper of the account's client, made once for each client.
    std::shared_ptr<TdLibFileHelper> filesOf(const QString &accountUserId, const std::shared_ptr<TdLibClient> &client);
    // The row of the update's "message_id" in the room's list; -1 when none.
    int rowOfUpdate(const QString &roomId, const QJsonObject &update);
    // Tells TDLib of the messages newer than those it was told of, while the
    // room is on screen: once for all that arrived in one pass of the event
    // loop.
    void viewSoon(const QString &roomId);
    void viewNewMessages(const QString &roomId);
    QCoro::Task<> sendViewed(std::shared_ptr<TdLibClient> client, QString roomId, QJsonObject request);

    std::shared_ptr<TelegramClientManager> m_manager;
    QHash<QString, Room> m_rooms;
    QHash<QString, std::shared_ptr<RoomMessages>> m_messages;
    // How many screens show each room.
    QHash<QString, int> m_onScreen;
    QSet<QString> m_toView;
    // Event ids of messages shown while they were sent whose sent form came
    // before them.
    QSet<QString> m_replaced;
    NextPassCall m_viewLater{this, [this] {
        for (const QString &roomId : std::exchange(m_toView, {}))
            viewNewMessages(roomId);
    }};
    int m_unsentCount = 0;
    // By account: the file helper of its current client.
    struct AccountFiles
    {
        std::weak_ptr<TdLibClient> client;
        std::shared_ptr<TdLibFileHelper> helper;
    };
    QHash<QString, AccountFiles> m_files;
    Logger m_log{QStringLiteral("TelegramTimelineProvider")};
};

} // namespace ostrel
