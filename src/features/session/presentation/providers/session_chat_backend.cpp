#include "features/session/presentation/providers/session_chat_backend.h"

#include "features/chat/domain/chat_error.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/session/data/session_room_repository.h"
#include "features/session/presentation/providers/session_timeline_notifier.h"

namespace ostrel {

SessionChatBackend::SessionChatBackend(std::shared_ptr<SessionTimelineNotifier> timelines)
    : ChatBackend(sessionCapabilities), m_timelines(std::move(timelines))
{
}

void SessionChatBackend::ensureTimeline(const QString &roomId)
{
    m_timelines->ensureTimeline(roomId);
}

QCoro::Task<> SessionChatBackend::requestHistory(const QString &)
{
    co_return;
}

QCoro::Task<> SessionChatBackend::sendText(const QString &roomId, const QString &text)
{
    if (!m_timelines->clientOf(roomId))
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("No Session identity is signed in"));
    return send(roomId, m_timelines->addPendingSend(roomId, text), text);
}

QCoro::Task<> SessionChatBackend::retrySend(const QString &roomId, const QString &messageId)
{
    const QString text = m_timelines->pendingText(roomId, messageId);
    if (text.isEmpty())
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("This message is no longer waiting to be sent"));
    m_timelines->markPendingSending(roomId, messageId);
    return send(roomId, messageId, text);
}

void SessionChatBackend::discardFailedSend(const QString &roomId, const QString &messageId)
{
    m_timelines->removePending(roomId, messageId);
}

QCoro::Task<> SessionChatBackend::send(QString roomId, QString messageId, QString text)
{
    const std::shared_ptr<SessionTimelineNotifier> timelines = m_timelines;
    const Logger log = m_log;
    const std::shared_ptr<session::SessionClient> client = timelines->clientOf(roomId);
    const QString contact = session::SessionRoomRepository::contactOf(ConversationKey::parse(roomId).roomId).value_or(QString());
    QString failure = QStringLiteral("no Session identity is signed in");
    if (client) {
        const session::SessionSendResult result = co_await client->sendMessage(contact, text);
        if (result.sent()) {
            timelines->removePending(roomId, messageId);
            co_return;
        }
        failure = result.failure;
    }
    log.warning(QStringLiteral("Failed to send to ") + ConversationKey::parse(roomId).roomId.left(80) + QStringLiteral(": ") + failure);
    timelines->markPendingFailed(roomId, messageId);
    throw ChatError(ChatError::Kind::SendFailed, QStringLiteral("Not sent: ") + failure);
}

} // namespace ostrel
