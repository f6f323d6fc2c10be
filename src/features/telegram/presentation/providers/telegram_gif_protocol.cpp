#include "features/telegram/presentation/providers/telegram_gif_protocol.h"

#include "features/telegram/data/gif_search_service.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

namespace ostrel {

std::shared_ptr<GifSource> TelegramGifProtocol::source(Ref &ref)
{
    const std::shared_ptr<TelegramClientManager> manager = ref.watch(startedTelegramClientManagerProvider);
    if (!manager)
        return nullptr;
    ref.rebuildWhen(manager.get(), &TelegramClientManager::clientsChanged);
    const TelegramClientManager::ClientList clients = manager->clients();
    if (clients.empty())
        return nullptr;
    const auto &[accountUserId, client] = clients.front();
    return std::make_shared<GifSearchService>(client, TdLibDirectories::account(accountUserId));
}

} // namespace ostrel
