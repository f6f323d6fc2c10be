/*
 * Keeps one RoomMessages per room and brings it into line with what the serving client holds. A
 * client signal, a new set of clients or a room becoming active all end in refresh(), which reads
 * the full list and lets apply() work out the row changes. Only rooms that went through
 * ensureTimeline() are refreshed; messages() merely hands out the object. Rows are edited in
 * place, so pointers given out earlier stay current.
 */
#include "features/session/presentation/providers/session_timeline_notifier.h"

#include "features/rooms/domain/conversation_key.h"
#include "features/session/data/session_room_repository.h"
#include "features/session/data/session_timeline_repository.h"

namespace ostrel {

using session::SessionClient;
using session::SessionClientManager;
using session::SessionRoomRepository;
using session::SessionTimelineRepository;

namespace {

// Changes `shown` into `wanted` row by row: rows that went are removed,
// rows that came are inserted where they stand, the others replaced in
// place (both lists keep one order, newest first).
void apply(RoomMessages &shown, const QList<MessageDisplay> &wanted)
{
    if (!shown.isLoaded()) {
        shown.reset(wanted);
        return;
    }
    QSet<QString> kept;
    for (const MessageDisplay &message : wanted)
        kept.insert(message.eventId);
    // From the bottom up, so that a removal does not shift rows still to be checked.
    for (int row = shown.count() - 1; row >= 0; --row) {
        if (!kept.contains(shown.at(row).eventId))
            shown.remove(row, row);
    }
    // With shown [C, A] and wanted [D, C, B, A], D goes in at 0, C is replaced, B goes in at 2 and
    // A is replaced. This needs the common order: a row that had moved would be inserted again
    // while its old copy stayed.
    int row = 0;
    while (row < wanted.size()) {
        if (row < shown.count() && shown.at(row).eventId == wanted.at(row).eventId) {
            shown.replace(row, wanted.at(row));
            ++row;
            continue;
        }
        // The new rows up to the next row already shown, in one insertion.
        int end = row;
        // Advances at least once, since wanted[row] is known not to match here, so the outer loop
        // ends.
        while (end < wanted.size() && !(row < shown.count() && shown.at(row).eventId == wanted.at(end).eventId))
            ++end;
        shown.insert(row, wanted.mid(row, end - row));
        row = end;
    }
}

} // namespace

SessionTimelineNotifier::SessionTimelineNotifier(std::shared_ptr<SessionClientManager> manager, QObject *parent)
    : QObject(parent), m_manager(std::move(manager))
{
    connect(m_manager.get(), &SessionClientManager::clientsChanged, this, [this] {
        followClients();
        refreshAll();
    });
    followClients();
}

std::shared_ptr<RoomMessages> SessionTimelineNotifier::messages(const QString &roomId)
{
    std::shared_ptr<RoomMessages> &messages = m_messages[roomId];
    if (!messages)
        messages = std::make_shared<RoomMessages>();
    return messages;
}

void SessionTimelineNotifier::ensureTimeline(const QString &roomId)
{
    if (m_followed.contains(roomId) || !contactOf(roomId))
        return;
    m_followed.insert(roomId);
    refresh(roomId);
}

void SessionTimelineNotifier::setActiveRoomId(const QString &roomId)
{
    if (m_activeRoomId == roomId)
        return;
    m_activeRoomId = roomId;
    // Refreshing is what marks the room read, by comparing with the id set above; a room not yet
    // followed gets this from ensureTimeline().
    if (m_followed.contains(roomId))
        refresh(roomId);
}

std::optional<QString> SessionTimelineNotifier::contactOf(const QString &roomId)
{
    const ConversationKey key = ConversationKey::parse(roomId);
    return key.protocol == QLatin1String("session") ? SessionRoomRepository::contactOf(key.roomId) : std::nullopt;
}

std::shared_ptr<SessionClient> SessionTimelineNotifier::clientOf(const QString &roomId) const
{
    return contactOf(roomId) ? m_manager->client(ConversationKey::parse(roomId).accountId) : nullptr;
}

// Each client's changes reach the rooms it may serve; a client that
// arrives may take over a room (its conversations were restored).
void SessionTimelineNotifier::followClients()
{
    // Destroying the old context object drops its connections; without that, each change of
    // clients would connect the remaining ones once more.
    m_clientConnections = std::make_unique<QObject>();
    for (const auto &[accountUserId, client] : m_manager->clients())
        connect(client.get(), &SessionClient::conversationsChanged, m_clientConnections.get(), [this] { refreshAll(); });
}

void SessionTimelineNotifier::refreshAll()
{
    for (const QString &roomId : std::as_const(m_followed))
        refresh(roomId);
}

void SessionTimelineNotifier::refresh(const QString &roomId)
{
    const QString contact = contactOf(roomId).value_or(QString());
    const std::shared_ptr<SessionClient> client = clientOf(roomId);
    QList<MessageDisplay> list;
    try {
        // With no client the list stays empty, and the room's rows are cleared.
        if (client)
            list += SessionTimelineRepository(client).getMessages(contact);
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("Failed to load Session timeline ") + ConversationKey::parse(roomId).roomId + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        // After a failed load the old rows stay and nothing is marked read.
        return;
    }
    apply(*messages(roomId), list);
    if (client && roomId == m_activeRoomId)
        client->markAsRead(contact);
}

} // namespace ostrel
