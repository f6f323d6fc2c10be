/*
 * Serves sticker sets from the Telegram clients that already run: the first client backs the
 * service, and a client not met before has its installed sets imported. Both paths reach the
 * manager through startedManager, and m_covered remembers between calls which clients have had
 * their import.
 */
#include "features/telegram/presentation/providers/telegram_sticker_set_protocol.h"

#include "features/emoji/presentation/providers/emoji_providers.h"
#include "features/telegram/data/telegram_sticker_service.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

#include <algorithm>

namespace ostrel {

namespace {

std::shared_ptr<TelegramClientManager> startedManager(ProviderContainer &container)
{
    // Null while the container holds no manager: read() is reached only for a provider already
    // there, so asking for sticker sets starts nothing.
    return container.contains(telegramClientManagerProvider) ? container.read(telegramClientManagerProvider) : nullptr;
}

} // namespace

bool TelegramStickerSetProtocol::hasAccount(Ref &ref)
{
    return watchFirstTelegramClient(ref).has_value();
}

std::shared_ptr<StickerSetService> TelegramStickerSetProtocol::firstAccountService(ProviderContainer &container)
{
    const std::shared_ptr<TelegramClientManager> manager = startedManager(container);
    if (!manager || !manager->hasClients())
        return nullptr;
    const TelegramClientManager::ClientList clients = manager->clients();
    return std::make_shared<TelegramStickerService>(clients.front().second, container.read(emojiRepositoryProvider), clients.front().first);
}

void TelegramStickerSetProtocol::importInstalledSetsWhenReady(ProviderContainer &container)
{
    const std::shared_ptr<TelegramClientManager> manager = startedManager(container);
    if (!manager)
        return;
    const std::shared_ptr<EmojiRepository> repository = container.read(emojiRepositoryProvider);
    // The weak pointers keep no client alive; dropping the expired ones stops the list from
    // growing as clients come and go.
    std::erase_if(m_covered, [](const std::weak_ptr<TdLibClient> &client) { return client.expired(); });
    for (const auto &[accountUserId, client] : manager->clients()) {
        const bool covered = std::any_of(m_covered.begin(), m_covered.end(), [&](const std::weak_ptr<TdLibClient> &seen) { return seen.lock() == client; });
        if (covered)
            continue;
        // Noted before the import starts, so a further call skips this client.
        m_covered.push_back(client);
        TelegramStickerService::importWhenReady(client, repository, accountUserId);
    }
}

} // namespace ostrel
