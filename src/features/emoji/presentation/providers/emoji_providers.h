#pragma once

#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "features/emoji/data/emoji_repository.h"

namespace ostrel {

inline const Provider<EmojiRepository> emojiRepositoryProvider{"emojiRepositoryProvider", [](Ref &ref) {
    auto database = ref.watch(ostrelDatabaseProvider);
    // The repository lives no longer than the database it reads.
    return std::shared_ptr<EmojiRepository>(new EmojiRepository(database->emojiDao()), [database](EmojiRepository *repository) {
        delete repository;
    });
}};

} // namespace ostrel
