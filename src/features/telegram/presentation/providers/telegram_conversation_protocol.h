#pragma once

#include "features/chat/domain/conversation_protocol.h"

namespace ostrel {

// Telegram chats in the conversation view: TelegramChatBackend over the
// Telegram timelines; no backend while TDLib cannot be loaded.
class TelegramConversationProtocol : public ConversationProtocol
{
public:
    QString protocol() const override { return QStringLiteral("telegram"); }
    std::shared_ptr<ChatBackend> backend(Ref &ref, const QString &roomId) override;
    std::shared_ptr<RoomMessages> messages(Ref &ref, const QString &roomId) override;
};

} // namespace ostrel
