/*
 * Turns the client's contacts into room-list rows. getRoomSummaries() passes each conversation
 * through summaryOf() and keeps the client's order, while contactOf() undoes the room id that
 * roomIdOf() makes.
 */
#include "features/session/data/session_room_repository.h"

#include "features/session/data/session_id.h"

namespace ostrel::session {

QList<OstrelRoomSummary> SessionRoomRepository::getRoomSummaries() const
{
    QList<OstrelRoomSummary> rows;
    for (const SessionContact &contact : m_client->getConversations())
        rows.append(summaryOf(contact, m_accountUserId));
    return rows;
}

std::optional<QString> SessionRoomRepository::contactOf(const QString &roomId)
{
    // The room id of an empty contact ID is the bare prefix, so building and parsing share one
    // spelling: "sess_05ab" gives "05ab".
    const QString prefix = roomIdOf(QString());
    if (!roomId.startsWith(prefix))
        return std::nullopt;
    return roomId.mid(prefix.size());
}

OstrelRoomSummary SessionRoomRepository::summaryOf(const SessionContact &contact, const QString &accountUserId)
{
    OstrelRoomSummary row;
    row.roomId = roomIdOf(contact.sessionId);
    row.displayName = contact.displayName.value_or(SessionId::shortened(contact.sessionId));
    row.lastMessagePreview = contact.lastMessage.body;
    row.lastMessageTimestamp = contact.lastMessage.timestamp;
    row.unreadCount = contact.unreadCount;
    row.isDirect = true;
    row.isEncrypted = true;
    row.userId = accountUserId;
    row.protocol = QStringLiteral("session");
    return row;
}

} // namespace ostrel::session
