/*
 * Finds a non-Matrix conversation's protocol, and a single message in a loaded timeline, by
 * reading providers.
 */
#include "features/chat/presentation/providers/chat_providers.h"

namespace ostrel {

std::shared_ptr<ConversationProtocol> conversationProtocolOf(Ref &ref, const QString &conversation)
{
    const ConversationKey key = ConversationKey::parse(conversation);
    return key.isMatrix() ? nullptr : ref.read(conversationProtocolsProvider)->find(key.protocol);
}

std::optional<MessageDisplay> loadedMessage(ProviderContainer &container, const QString &roomId, const QString &eventId)
{
    const std::shared_ptr<RoomMessages> messages = container.read(timelineProvider, roomId);
    const int row = messages ? messages->rowOf(eventId) : -1;
    // The message is copied, so the result stays valid when the list changes; without a list or a
    // matching row it is empty.
    return row >= 0 ? std::optional<MessageDisplay>(messages->at(row)) : std::nullopt;
}

} // namespace ostrel
