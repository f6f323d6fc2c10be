#pragma once

#include "features/telegram/data/custom_emoji_resolver.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

namespace ostrel {

// The custom emoji resolver over the first Telegram client; null while no
// Telegram client runs. It follows the manager's clients: an account that
// signs in later, or the first one signing out, gives a resolver anew.
// Watching the started manager keeps TDLib unloaded for a user without
// Telegram.
inline const Provider<CustomEmojiResolver> customEmojiResolverProvider{
    "customEmojiResolverProvider", [](Ref &ref) -> std::shared_ptr<CustomEmojiResolver> {
        const std::shared_ptr<TelegramClientManager> manager = ref.watch(startedTelegramClientManagerProvider);
        if (!manager)
            return nullptr;
        ref.rebuildWhen(manager.get(), &TelegramClientManager::clientsChanged);
        const TelegramClientManager::ClientList clients = manager->clients();
        if (clients.empty())
            return nullptr;
        return std::make_shared<CustomEmojiResolver>(clients.front().second, TdLibDirectories::account(clients.front().first));
    }};

} // namespace ostrel
