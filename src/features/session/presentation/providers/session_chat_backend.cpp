/*
 * Turns a room id into the client and contact it stands for and hands each send, retry or discard
 * to that client. The timeline notifier does the mapping and holds the rows, so nothing here edits
 * what is shown. sendText() and retrySend() both end in sent(), which waits for the result and
 * makes a failed one an exception.
 */
#include "features/session/presentation/providers/session_chat_backend.h"

#include "features/chat/domain/chat_error.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/session/data/session_timeline_repository.h"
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

// A plain function that returns the task of sent(): without a client it throws at the call itself,
// before there is a task to await.
QCoro::Task<> SessionChatBackend::sendText(const QString &roomId, const QString &text)
{
    const std::shared_ptr<session::SessionClient> client = m_timelines->clientOf(roomId);
    if (!client)
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("No Session identity is signed in"));
    // clientOf() gives a client only for a room with a contact, so the empty fallback is not
    // reached.
    return sent(client->sendMessage(SessionTimelineNotifier::contactOf(roomId).value_or(QString()), text), roomId, m_log);
}

QCoro::Task<> SessionChatBackend::retrySend(const QString &roomId, const QString &messageId)
{
    const std::shared_ptr<session::SessionClient> client = m_timelines->clientOf(roomId);
    const std::optional<QString> unsentId = session::SessionTimelineRepository::unsentIdOf(messageId);
    if (!client || !unsentId)
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("This message is no longer waiting to be sent"));
    return sent(client->retryMessage(SessionTimelineNotifier::contactOf(roomId).value_or(QString()), *unsentId), roomId, m_log);
}

void SessionChatBackend::discardFailedSend(const QString &roomId, const QString &messageId)
{
    const std::shared_ptr<session::SessionClient> client = m_timelines->clientOf(roomId);
    const std::optional<QString> unsentId = session::SessionTimelineRepository::unsentIdOf(messageId);
    // Unlike a retry, a discard without a client or an unsent id does nothing and reports nothing.
    if (client && unsentId)
        client->discardMessage(SessionTimelineNotifier::contactOf(roomId).value_or(QString()), *unsentId);
}

// Static, with the room id and logger held by value, so the coroutine can finish after the backend
// is destroyed.
QCoro::Task<> SessionChatBackend::sent(QCoro::Task<session::SessionSendResult> sending, QString roomId, Logger log)
{
    const session::SessionSendResult result = co_await std::move(sending);
    if (result.sent())
        co_return;
    log.warning(QStringLiteral("Failed to send to ") + ConversationKey::parse(roomId).roomId.left(80) + QStringLiteral(": ") + result.failure);
    throw ChatError(ChatError::Kind::SendFailed, QStringLiteral("Not sent: ") + result.failure);
}

} // namespace ostrel
