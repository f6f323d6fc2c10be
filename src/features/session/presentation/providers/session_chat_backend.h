#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/chat_backend.h"
#include "features/session/data/session_client.h"

#include <memory>

namespace ostrel {

class SessionTimelineNotifier;

// The conversation operations of Session rooms ("sess_" + the contact's
// Session ID): text and read state, through the identity that serves the
// room. A send shows at once as an own row; when it fails the row stays,
// marked failed, for a retry or to be dropped (after a restart too), and the
// send throws ChatError of kind SendFailed with the reason.
class SessionChatBackend : public ChatBackend
{
public:
    explicit SessionChatBackend(std::shared_ptr<SessionTimelineNotifier> timelines);

    void ensureTimeline(const QString &roomId) override;
    // There is nothing older than what the identity holds.
    QCoro::Task<> requestHistory(const QString &roomId) override;
    QCoro::Task<> sendText(const QString &roomId, const QString &text) override;
    QCoro::Task<> retrySend(const QString &roomId, const QString &messageId) override;
    void discardFailedSend(const QString &roomId, const QString &messageId) override;

private:
    // Throws ChatError of kind SendFailed with the reason when the send failed.
    static QCoro::Task<> sent(QCoro::Task<session::SessionSendResult> sending, QString roomId, Logger log);

    const std::shared_ptr<SessionTimelineNotifier> m_timelines;
    Logger m_log{QStringLiteral("SessionChatBackend")};
};

} // namespace ostrel
