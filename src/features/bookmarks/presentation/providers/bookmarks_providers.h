#pragma once

#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/bookmarks/presentation/models/bookmark_list_model.h"
#include "features/bookmarks/presentation/providers/bookmarks_notifier.h"

namespace ostrel {

// The database's SavedMessagesDao; it lives as long as the database.
inline const Provider<SavedMessagesDao> savedMessagesDaoProvider{"savedMessagesDaoProvider", [](Ref &ref) {
    auto database = ref.watch(ostrelDatabaseProvider);
    return std::shared_ptr<SavedMessagesDao>(database, &database->savedMessagesDao());
}};

// Every saved message, newest saved first, of every account.
inline const Provider<BookmarkListModel> bookmarksProvider{"bookmarksProvider", [](Ref &ref) {
    return makeValue<BookmarkListModel>(ref.watch(savedMessagesDaoProvider)->watchAll());
}};

// Whether the message with the key's event id is saved.
inline const FamilyProvider<BookmarkStatus> isBookmarkedProvider{"isBookmarkedProvider", [](Ref &ref, const QString &eventId) {
    return makeValue<BookmarkStatus>(ref.watch(savedMessagesDaoProvider)->watchIsBookmarked(eventId));
}};

inline const Provider<BookmarksNotifier> bookmarksNotifierProvider{"bookmarksNotifierProvider", [](Ref &ref) {
    ProviderContainer &container = ref.container();
    return makeValue<BookmarksNotifier>([&container] { return container.read(savedMessagesDaoProvider); },
                                        [&container] { return container.read(activeAccountProvider)->userId(); });
}};

} // namespace ostrel
