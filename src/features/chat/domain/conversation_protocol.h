#pragma once

#include "core/providers/protocol_registry.h"
#include "core/providers/provider_container.h"
#include "features/chat/domain/chat_backend.h"
#include "features/chat/domain/room_messages.h"

#include <memory>

namespace ostrel {

// A protocol besides Matrix as the conversation view sees it: the backend
// and the message list of each of its conversations, by their key
// (ConversationKey), which names the account that owns the conversation. Registered where the program is
// put together. `ref` is that of the provider asking: whatever the protocol
// watches through it rebuilds the backend or the list.
class ConversationProtocol
{
public:
    virtual ~ConversationProtocol() = default;

    // "telegram", "session".
    virtual QString protocol() const = 0;
    // Null when nothing can be done for the room (its protocol's library is
    // missing).
    virtual std::shared_ptr<ChatBackend> backend(Ref &ref, const QString &conversation) = 0;
    // Not loaded while the room's timeline opens; null without a backend.
    virtual std::shared_ptr<RoomMessages> messages(Ref &ref, const QString &conversation) = 0;
};

using ConversationProtocols = ProtocolRegistry<ConversationProtocol>;

// Kept for the run; empty until the program registers its protocols.
inline const Provider<ConversationProtocols> conversationProtocolsProvider{"conversationProtocolsProvider", [](Ref &) {
    return std::make_shared<ConversationProtocols>();
}};

} // namespace ostrel
