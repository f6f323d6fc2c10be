#pragma once

#include "features/chat/domain/conversation_protocol.h"

namespace ostrel {

// Session conversations in the conversation view: SessionChatBackend over
// the Session timelines.
class SessionConversationProtocol : public ConversationProtocol
{
public:
    QString protocol() const override { return QStringLiteral("session"); }
    std::shared_ptr<ChatBackend> backend(Ref &ref, const QString &roomId) override;
    std::shared_ptr<RoomMessages> messages(Ref &ref, const QString &roomId) override;
};

} // namespace ostrel
