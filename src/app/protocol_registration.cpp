/*
 * Adds the Telegram and Session implementations to the protocol registries that the features read
 * from the provider container. Each registry is reached through its provider, and each
 * implementation is handed over as a shared pointer that this code doesn't keep. The account
 * registry doubles as the record of whether the work was done.
 */
#include "app/protocol_registration.h"

#include "features/accounts/domain/account_protocol.h"
#include "features/chat/domain/conversation_protocol.h"
#include "features/emoji/domain/sticker_set_protocol.h"
#include "features/emoji/domain/gif_source.h"
#include "features/rooms/domain/room_list_protocol.h"
#include "features/session/presentation/providers/session_account_protocol.h"
#include "features/session/presentation/providers/session_conversation_protocol.h"
#include "features/session/presentation/providers/session_room_list_protocol.h"
#include "features/telegram/presentation/providers/telegram_account_protocol.h"
#include "features/telegram/presentation/providers/telegram_conversation_protocol.h"
#include "features/telegram/presentation/providers/telegram_gif_protocol.h"
#include "features/telegram/presentation/providers/telegram_room_list_protocol.h"
#include "features/telegram/presentation/providers/telegram_sticker_set_protocol.h"

namespace ostrel {

void registerProtocols(ProviderContainer &container)
{
    // One entry stands for the whole set: once the account registry finds "telegram", a second
    // call for this container returns before it adds anything. A protocol added below is covered
    // by the same check.
    if (container.read(accountProtocolsProvider)->find(QStringLiteral("telegram")))
        return;
    container.read(accountProtocolsProvider)->add(std::make_shared<TelegramAccountProtocol>());
    container.read(roomListProtocolsProvider)->add(std::make_shared<TelegramRoomListProtocol>());
    container.read(conversationProtocolsProvider)->add(std::make_shared<TelegramConversationProtocol>());
    container.read(stickerSetProtocolsProvider)->add(std::make_shared<TelegramStickerSetProtocol>());
    container.read(gifSourceProtocolsProvider)->add(std::make_shared<TelegramGifProtocol>());
    // Session joins three registries; stickers and GIFs get Telegram alone here.
    container.read(accountProtocolsProvider)->add(std::make_shared<SessionAccountProtocol>(container));
    container.read(roomListProtocolsProvider)->add(std::make_shared<SessionRoomListProtocol>());
    container.read(conversationProtocolsProvider)->add(std::make_shared<SessionConversationProtocol>());
}

} // namespace ostrel
