#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/room_messages.h"
#include "features/telegram/data/telegram_client_manager.h"
#include "features/telegram/data/telegram_timeline_repository.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The message lists of the Telegram chats the user opens, kept current. A
// chat shown for the first time is opened on the first account's client that
// accepts it; its newest page comes from TDLib's local database, then from
// the server, and that client's updates bring new, edited, deleted and
// reacted messages. Lists are ordered by message id, newest first, and every
// page is merged into the list by message id, so a page never hides what
// arrived live. A chat that no client could open is tried again when it is
// next shown. Media a page names but TDLib does not hold yet are downloaded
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
        // By event id: what downloads brought, kept for the pages that
        // convert the message again.
        QHash<QString, MediaPaths> downloaded;
        // Event ids, with "/thumbnail" for thumbnails, being downloaded.
        QSet<QString> downloading;
        // Own messages shown while sending that the server's message
        // replaced, or whose send failed; either verdict may come before
        // the message itself is shown.
        QSet<QString> replacedSends;
        QSet<QString> failedSends;
    };

    QCoro::Task<> open(QString roomId, qint64 chatId);
    QCoro::Task<> loadServerPage(QString roomId);
    void follow(const QString &roomId, const std::shared_ptr<TdLibClient> &client);
    void handleUpdate(const QString &roomId, const QJsonObject &update);
    QCoro::Task<> addNewMessage(QString roomId, QJsonObject message);
    void changeContent(const QString &roomId, const QJsonObject &update);
    void markEdited(const QString &roomId, const QJsonObject &update);
    void changeReactions(const QString &roomId, const QJsonObject &update);
    void deleteMessages(const QString &roomId, const QJsonObject &update);
    QCoro::Task<> replaceSent(QString roomId, QJsonObject update);
    void markSendFailed(const QString &roomId, const QJsonObject &update);
    // Adds the messages the list lacks and takes the page's version of those
    // it holds, keeping the order by message id.
    void merge(const QString &roomId, const QList<MessageDisplay> &page);
    // Starts the downloads the page's messages wait for.
    void fetchMedia(const QString &roomId, const QList<MessageDisplay> &page);
    QCoro::Task<> fillIn(QString roomId, QString eventId, TelegramTimelineRepository::MediaDownload download);
    // The file helper of the account's client, made once.
    std::shared_ptr<TdLibFileHelper> filesOf(const QString &accountUserId, const std::shared_ptr<TdLibClient> &client);
    // The row of the update's "message_id" in the room's list; -1 when none.
    int rowOfUpdate(const QString &roomId, const QJsonObject &update);

    std::shared_ptr<TelegramClientManager> m_manager;
    QHash<QString, Room> m_rooms;
    QHash<QString, std::shared_ptr<RoomMessages>> m_messages;
    QHash<QString, std::shared_ptr<TdLibFileHelper>> m_files;
    Logger m_log{QStringLiteral("TelegramTimelineProvider")};
};

} // namespace ostrel
