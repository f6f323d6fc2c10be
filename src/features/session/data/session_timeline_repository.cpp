#include "features/session/data/session_timeline_repository.h"

#include "features/session/data/session_id.h"

namespace ostrel::session {

QList<MessageDisplay> SessionTimelineRepository::getMessages(const QString &contactSessionId) const
{
    QList<MessageDisplay> messages;
    for (const SessionMessage &message : m_client->getMessages(contactSessionId))
        messages.append(toMessageDisplay(message));
    return messages;
}

MessageDisplay SessionTimelineRepository::toMessageDisplay(const SessionMessage &message)
{
    return MessageDisplay{
        .eventId = QStringLiteral("sess_msg_") + message.hash.value_or(QString()),
        .senderId = QStringLiteral("sess_") + message.source,
        .senderDisplayName = message.displayName.value_or(SessionId::shortened(message.source)),
        .body = message.body,
        .eventType = QStringLiteral("m.room.message"),
        .messageType = QStringLiteral("m.text"),
        .timestamp = message.timestamp,
        .isOwn = message.isOutgoing,
        .isEncrypted = true,
    };
}

} // namespace ostrel::session
