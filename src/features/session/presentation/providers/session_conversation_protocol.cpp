/*
 * Hands out a fresh backend per call while the state stays in the shared timeline notifier, so
 * ensureTimeline() on the backend fills the same RoomMessages that messages() returns.
 */
#include "features/session/presentation/providers/session_conversation_protocol.h"

#include "features/session/presentation/providers/session_chat_backend.h"
#include "features/session/presentation/providers/session_timeline_providers.h"

namespace ostrel {

std::shared_ptr<ChatBackend> SessionConversationProtocol::backend(Ref &ref, const QString &)
{
    return std::make_shared<SessionChatBackend>(ref.watch(sessionTimelineNotifierProvider));
}

std::shared_ptr<RoomMessages> SessionConversationProtocol::messages(Ref &ref, const QString &roomId)
{
    return ref.watch(sessionTimelineNotifierProvider)->messages(roomId);
}

} // namespace ostrel
