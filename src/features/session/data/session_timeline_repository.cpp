/*
 * Converts the client's messages into views for the chat timeline. getMessages() passes each one
 * through toMessageDisplay() in the client's order, and unsentIdOf() can later tell from a view's
 * id alone that its message had an unsent id.
 */
#include "features/session/data/session_timeline_repository.h"

#include "features/session/data/session_id.h"

namespace ostrel::session {

namespace {

// toMessageDisplay() writes this prefix and unsentIdOf() matches it, so one constant keeps the two
// in step: "sess_unsent_7" gives "7", "sess_msg_7" gives nothing.
const QString kUnsentPrefix = QStringLiteral("sess_unsent_");

MessageStatus statusOf(SessionMessage::Delivery delivery)
{
    switch (delivery) {
    case SessionMessage::Delivery::Sending:
        return MessageStatus::Sending;
    case SessionMessage::Delivery::Failed:
        return MessageStatus::Failed;
    case SessionMessage::Delivery::Stored:
        break;
    }
    // Stored breaks out of the switch to arrive here, as would a value outside the enumerators, so
    // each path returns a status.
    return MessageStatus::Sent;
}

} // namespace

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
        .eventId = message.unsentId ? kUnsentPrefix + *message.unsentId : QStringLiteral("sess_msg_") + message.hash.value_or(QString()),
        .senderId = QStringLiteral("sess_") + message.source,
        .senderDisplayName = message.displayName.value_or(SessionId::shortened(message.source)),
        .body = message.body,
        .eventType = QStringLiteral("m.room.message"),
        .messageType = QStringLiteral("m.text"),
        .timestamp = message.timestamp,
        .isOwn = message.isOutgoing,
        .isEncrypted = true,
        .status = statusOf(message.delivery),
    };
}

std::optional<QString> SessionTimelineRepository::unsentIdOf(const QString &messageId)
{
    return messageId.startsWith(kUnsentPrefix) ? std::optional(messageId.mid(kUnsentPrefix.size())) : std::nullopt;
}

} // namespace ostrel::session
