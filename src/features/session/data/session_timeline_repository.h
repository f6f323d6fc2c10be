#pragma once

#include "features/chat/domain/message_display.h"
#include "features/session/data/session_client.h"

#include <QList>

#include <memory>

namespace ostrel::session {

// One identity's conversation with a contact as message views, newest first:
// "sess_msg_" + the storage hash ("sess_unsent_" + the unsent id for an own
// message not stored yet, Sending or Failed), text only, always end-to-end
// encrypted.
class SessionTimelineRepository
{
public:
    explicit SessionTimelineRepository(std::shared_ptr<SessionClient> client) : m_client(std::move(client)) {}

    QList<MessageDisplay> getMessages(const QString &contactSessionId) const;

    static MessageDisplay toMessageDisplay(const SessionMessage &message);
    // The unsent id of a view's id; none for a stored message's.
    static std::optional<QString> unsentIdOf(const QString &messageId);

private:
    std::shared_ptr<SessionClient> m_client;
};

} // namespace ostrel::session
