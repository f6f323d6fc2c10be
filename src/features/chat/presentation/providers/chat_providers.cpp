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

} // namespace ostrel
