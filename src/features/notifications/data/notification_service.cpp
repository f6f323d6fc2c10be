/*
 * Turns new messages from each sync into desktop notifications, kept to one per room. handleSync()
 * picks a message with notifyingMessage(), builds the text in notificationFor() and passes it to
 * notify(), which starts send() or queues behind one already running. m_shown holds each room's
 * server id and send state; the desktop's signals come back with that id and roomOf() finds the
 * room. While an entry is sending, other methods only mark it, and send() acts on the marks once
 * the server has answered.
 */
#include "features/notifications/data/notification_service.h"

#include "core/utils/private_files.h"
#include "features/notifications/domain/notification_content.h"
#include "matrix/media/media_repository.h"
#include "matrix/rooms/room.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace ostrel {
namespace {

const QString kMessage = QStringLiteral("m.room.message");
const QString kEncrypted = QStringLiteral("m.room.encrypted");
constexpr int kIconSize = 96;
// A larger answer is no thumbnail.
constexpr qsizetype kMaxIconBytes = 2 * 1024 * 1024;

// A request to verify shows as its own dialog; its body is only the text
// for clients without in-room verification.
bool isVerificationRequest(const matrix::RoomEvent &event)
{
    return event.msgtype() == QLatin1String("m.key.verification.request");
}

bool isEdit(const matrix::RoomEvent &event)
{
    const QJsonValue relation = event.content.value(QLatin1String("m.relates_to"));
    return relation.isObject() && relation.toObject().value(QLatin1String("rel_type")).toString() == QLatin1String("m.replace");
}

} // namespace

NotificationService::NotificationService(std::shared_ptr<DesktopNotifications> desktop, QString iconDirectory, QObject *parent)
    : QObject(parent), m_desktop(std::move(desktop)), m_iconDirectory(std::move(iconDirectory))
{
    connect(m_desktop.get(), &DesktopNotifications::activated, this, [this](quint32 id) {
        const QString roomId = roomOf(id);
        if (roomId.isEmpty())
            return;
        m_log.info(QStringLiteral("Notification tapped for room ") + roomId);
        Q_EMIT roomOpened(roomId);
    });
    connect(m_desktop.get(), &DesktopNotifications::closed, this, &NotificationService::forget);
}

NotificationService::~NotificationService()
{
    stopListening();
}

void NotificationService::setActiveRoomId(const QString &roomId)
{
    m_activeRoomId = roomId;
    if (!roomId.isEmpty())
        withdraw(roomId);
}

void NotificationService::listenToClient(std::shared_ptr<matrix::MatrixClient> client)
{
    // Listening again to the same client changes nothing, so m_listenStartMs and the shown
    // notifications stay.
    if (!client || client->userId().isEmpty() || client == m_client)
        return;
    stopListening();
    m_client = std::move(client);
    // Events stamped before this moment never notify, which keeps the backlog of a first sync
    // quiet.
    m_listenStartMs = QDateTime::currentMSecsSinceEpoch();
    m_syncConnection = connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, &NotificationService::handleSync);
    m_log.info(QStringLiteral("Listening for notifications on ") + m_client->userId());
}

void NotificationService::stopListening()
{
    disconnect(m_syncConnection);
    // keys() returns a copy, which matters because withdraw() erases from m_shown.
    for (const QString &roomId : m_shown.keys())
        withdraw(roomId);
    m_client.reset();
}

void NotificationService::handleSync(const matrix::SyncResponse &response)
{
    for (const matrix::JoinedRoomUpdate &update : response.joined) {
        const auto message = notifyingMessage(update);
        if (!message)
            continue;
        // Dereferenced without a check: notifyingMessage() gives a message only when the client
        // has this room.
        const matrix::Room &room = *m_client->room(update.roomId);
        notify(room, notificationFor(room, *message));
    }
}

std::optional<matrix::RoomEvent> NotificationService::notifyingMessage(const matrix::JoinedRoomUpdate &update) const
{
    const QString &ownId = m_client->userId();
    const RoomNotifyMode mode = m_modes.value(update.roomId, RoomNotifyMode::All);
    if (update.roomId == m_activeRoomId || mode == RoomNotifyMode::Mute)
        return std::nullopt;
    // Encrypted events count here since their content is judged below on the room's last event.
    // Without this test, a sync that brings no new event from someone else could notify for the
    // old last message again.
    const bool anyNew = std::any_of(update.timeline.begin(), update.timeline.end(), [&](const matrix::RoomEvent &event) {
        return (event.type == kMessage || event.type == kEncrypted) && event.sender != ownId && event.originServerTs >= m_listenStartMs;
    });
    const matrix::Room *room = anyNew ? m_client->room(update.roomId) : nullptr;
    if (!room)
        return std::nullopt;
    // The room's newest event, decrypted where its key is known: one that
    // stays encrypted is no message.
    const std::optional<matrix::RoomEvent> last = room->lastEvent();
    // Checked again because the last event need not be the one found above: if a sync brings
    // another user's message and then an own one, nothing is shown.
    if (!last || last->sender == ownId || last->type != kMessage || isEdit(*last) || isVerificationRequest(*last)
        || last->originServerTs < m_listenStartMs)
        return std::nullopt;
    if (mode == RoomNotifyMode::MentionsOnly && !mentionsUser(*last, ownId))
        return std::nullopt;
    return last;
}

DesktopNotification NotificationService::notificationFor(const matrix::Room &room, const matrix::RoomEvent &message) const
{
    const MessageOrigin origin{.directChat = !room.directChatPartner().isEmpty(),
                               .senderName = room.memberDisplayName(message.sender),
                               .roomName = room.displayName()};
    const NotificationPreview preview = m_hideEncrypted && room.isEncrypted() ? NotificationPreview::None : m_preview;
    return messageNotification(preview, origin, notificationText(message));
}

void NotificationService::notify(const matrix::Room &room, DesktopNotification notification)
{
    Shown &shown = m_shown[room.id()];
    // A message after a withdrawal makes the room's notification wanted again, even if the
    // withdrawn one is still on its way.
    shown.withdrawn = false;
    // Only the newest waits: if B and C arrive while A is being sent, C overwrites B and then
    // replaces A.
    if (shown.sending) {
        // Shown in place of the one on its way, once that has arrived.
        shown.next = std::move(notification);
        return;
    }
    // One connection per entry; withdraw(), forget() and a failed first send disconnect it when
    // they erase the entry.
    if (!shown.reading) {
        shown.reading = connect(&room, &matrix::Room::unreadCountsChanged, this, [this, room = &room] {
            if (room->unreadCounts() == matrix::UnreadCounts{})
                withdraw(room->id());
        });
    }
    // Set before the call, since send() runs at once up to its first suspension and clears the
    // flag itself when finished. The entry behind shown may be gone after the call.
    shown.sending = true;
    send(room.id(), room.avatarUrl(), std::move(notification));
}

QCoro::Task<> NotificationService::send(QString roomId, QString avatarUrl, DesktopNotification notification)
{
    QPointer<NotificationService> self(this);
    std::shared_ptr<DesktopNotifications> desktop = m_desktop;
    while (true) {
        auto icon = iconFor(avatarUrl);
        notification.iconPath = co_await std::move(icon);
        if (!self)
            co_return;
        std::optional<quint32> id;
        try {
            // The id is 0 for a first notification. If the server answers 7, the next round passes
            // 7 and replaces it on screen.
            auto showing = desktop->show(notification, m_shown.value(roomId).id);
            id = co_await std::move(showing);
        } catch (const std::exception &error) {
            if (self)
                m_log.warning(QStringLiteral("Failed to show notification: ") + QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        auto entry = m_shown.find(roomId);
        if (entry == m_shown.end())
            co_return;
        if (!id) {
            entry->sending = false;
            entry->next.reset();
            // With id 0 nothing is on screen and the entry goes. Otherwise an earlier notification
            // may still show, and the entry is needed to withdraw it.
            if (entry->id == 0) {
                disconnect(entry->reading);
                m_shown.erase(entry);
            }
            Q_EMIT notificationSettled(roomId);
            co_return;
        }
        entry->id = *id;
        m_log.info(QStringLiteral("Notification shown for room ") + roomId);
        if (entry->withdrawn || !entry->next) {
            entry->sending = false;
            // Copied before the signal, as a listener may change m_shown and leave entry invalid.
            // The sending flag is already false here, or withdraw() would only mark the entry
            // again.
            const bool withdrawn = entry->withdrawn;
            Q_EMIT notificationSettled(roomId);
            if (withdrawn)
                withdraw(roomId);
            co_return;
        }
        notification = *entry->next;
        entry->next.reset();
    }
}

QCoro::Task<QString> NotificationService::iconFor(QString avatarUrl)
{
    if (avatarUrl.isEmpty() || !m_client)
        co_return QString();
    // The hash makes any URL a fixed-length file name without slashes, and a different URL gets
    // its own file.
    const QString path = QDir(m_iconDirectory).filePath(
        QString::fromLatin1(QCryptographicHash::hash(avatarUrl.toUtf8(), QCryptographicHash::Sha256).toHex()) + QStringLiteral(".img"));
    if (QFileInfo::exists(path))
        co_return path;
    // Copies, because the service may be destroyed during the download; nothing after the await
    // touches a member.
    std::shared_ptr<matrix::MatrixClient> client = m_client;
    const QString directory = m_iconDirectory;
    try {
        auto fetching = client->media().thumbnail(avatarUrl, kIconSize, kIconSize);
        const matrix::DownloadedMedia thumbnail = co_await std::move(fetching);
        // A server that gives no thumbnail of it leaves the notification without an icon.
        if (thumbnail.data.isEmpty() || thumbnail.data.size() > kMaxIconBytes || !thumbnail.contentType.startsWith(QLatin1String("image/")))
            co_return QString();
        if (makePrivateFolder(directory) && writePrivateFile(path, thumbnail.data))
            co_return path;
    } catch (const std::exception &error) {
        Logger(QStringLiteral("NotificationService")).fine(QStringLiteral("No icon for a notification: ") + QString::fromUtf8(error.what()));
    }
    co_return QString();
}

void NotificationService::withdraw(const QString &roomId)
{
    auto entry = m_shown.find(roomId);
    if (entry == m_shown.end())
        return;
    if (entry->sending) {
        // Closed as soon as the server has given it an id.
        entry->withdrawn = true;
        entry->next.reset();
        return;
    }
    disconnect(entry->reading);
    const quint32 id = entry->id;
    m_shown.erase(entry);
    if (id != 0)
        m_desktop->close(id);
}

void NotificationService::forget(quint32 id)
{
    const QString roomId = roomOf(id);
    auto entry = m_shown.find(roomId);
    // A closed signal during a send is ignored, as send() still needs the entry to store the new
    // id.
    if (entry == m_shown.end() || entry->sending)
        return;
    disconnect(entry->reading);
    m_shown.erase(entry);
}

QString NotificationService::roomOf(quint32 id) const
{
    for (auto entry = m_shown.cbegin(); entry != m_shown.cend(); ++entry) {
        // Entries waiting for their first id hold 0, so 0 must never match.
        if (entry->id == id && id != 0)
            return entry.key();
    }
    return QString();
}

} // namespace ostrel
