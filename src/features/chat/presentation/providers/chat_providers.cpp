#include "features/chat/presentation/providers/chat_providers.h"

namespace ostrel {

ChatProtocol protocolOfRoom(const QString &roomId)
{
    if (roomId.startsWith(QLatin1String("sess_")))
        return ChatProtocol::Session;
    if (roomId.startsWith(QLatin1String("tg_")))
        return ChatProtocol::Telegram;
    return ChatProtocol::Matrix;
}

std::shared_ptr<ConversationProtocol> conversationProtocolOf(Ref &ref, const QString &roomId)
{
    switch (protocolOfRoom(roomId)) {
    case ChatProtocol::Telegram:
        return ref.read(conversationProtocolsProvider)->find(QStringLiteral("telegram"));
    case ChatProtocol::Session:
        return ref.read(conversationProtocolsProvider)->find(QStringLiteral("session"));
    case ChatProtocol::Matrix:
        break;
    }
    return nullptr;
}

std::optional<MessageDisplay> loadedMessage(ProviderContainer &container, const QString &roomId, const QString &eventId)
{
    const std::shared_ptr<RoomMessages> messages = container.read(timelineProvider, roomId);
    const int row = messages ? messages->rowOf(eventId) : -1;
    return row >= 0 ? std::optional<MessageDisplay>(messages->at(row)) : std::nullopt;
}

} // namespace ostrel
