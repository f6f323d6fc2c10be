#pragma once

#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/presentation/providers/custom_emoji_images.h"

namespace ostrel {

inline const Provider<EmojiRepository> emojiRepositoryProvider{"emojiRepositoryProvider", [](Ref &ref) {
    auto database = ref.watch(ostrelDatabaseProvider);
    // The repository lives no longer than the database it reads.
    return std::shared_ptr<EmojiRepository>(new EmojiRepository(database->emojiDao()), [database](EmojiRepository *repository) {
        delete repository;
    });
}};

// The pictures of custom emoji by shortcode, over the current Matrix client.
inline const Provider<CustomEmojiImages> customEmojiImagesProvider{"customEmojiImagesProvider", [](Ref &ref) {
    return makeValue<CustomEmojiImages>(ref.watch(emojiRepositoryProvider), ref.watch(activeMatrixClientProvider));
}};

} // namespace ostrel
