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
        const auto first = watchFirstTelegramClient(ref);
        if (!first)
            return nullptr;
        return std::make_shared<CustomEmojiResolver>(first->second, TdLibDirectories::account(first->first));
    }};

} // namespace ostrel
