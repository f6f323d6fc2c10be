/*
 * Connects the global search to the database, the Matrix client and the room list. The search
 * functions turn rows and server answers into common hits, and searchHitRoom describes a hit's
 * room. searchProvider hands all of these to one notifier as closures that read the container when
 * called. A change of client thus reaches the next search and the next reading of a room without a
 * new notifier.
 */
#include "features/search/presentation/providers/search_providers.h"

#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/media/mxc.h"
#include "matrix/rooms/room.h"

namespace ostrel {

QCoro::Task<std::vector<MessageSearchResult>> localMessageSearch(std::shared_ptr<OstrelDatabase> database, QString text)
{
    // The database is a by-value parameter, so the coroutine shares ownership of it until the rows
    // have arrived.
    auto search = database->messagesDao().searchMessages(std::move(text));
    const auto rows = co_await std::move(search);
    co_return localSearchResults(rows);
}

QCoro::Task<std::vector<MessageSearchResult>> serverMessageSearch(std::shared_ptr<matrix::MatrixClient> client, QString text)
{
    // Being signed out is no failure: the answer is simply empty.
    if (!client)
        co_return {};
    auto search = client->searchMessages(std::move(text));
    const auto answer = co_await std::move(search);
    std::vector<MessageSearchResult> results;
    for (const auto &hit : answer.hits) {
        const matrix::Room *room = client->room(hit.event.roomId);
        // A room the client does not know passes this test, so its hits are kept.
        if (room && room->isEncrypted())
            continue;
        if (auto result = serverSearchResult(hit.event))
            results.push_back(std::move(*result));
    }
    co_return results;
}

SearchHitRoom searchHitRoom(const matrix::MatrixClient *client, const QString &roomId)
{
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (!room)
        return {.name = roomId};
    // An empty avatar is handed on as no avatar at all; a missing address becomes an empty string
    // in the result.
    const QString avatar = room->avatarUrl();
    const auto address = matrix::mxcToHttpUrl(avatar.isEmpty() ? std::nullopt : std::optional(avatar), client->homeserver());
    return {.name = room->displayName(), .avatarUrl = address.value_or(QString())};
}

const Provider<SearchNotifier> searchProvider{"searchProvider", [](Ref &ref) {
    ProviderContainer &container = ref.container();
    // The closures read the providers instead of watching them: a watched client would tie the
    // notifier to it, and a rebuild would lose the last answer.
    SearchSources sources{
        .rooms = [&container] { return container.read(roomListProvider)->rooms(); },
        .local = [&container](QString text) { return localMessageSearch(container.read(ostrelDatabaseProvider), std::move(text)); },
        .server = [&container](QString text) { return serverMessageSearch(container.read(activeMatrixClientProvider), std::move(text)); },
    };
    auto notifier = makeValue<SearchNotifier>(std::move(sources));
    MessageSearchResultModel *hits = notifier->messageResults();
    // Called by the model whenever a room role is read, so the client is looked up anew each time.
    hits->setRoomLookup([&container](const QString &roomId) { return searchHitRoom(container.read(activeMatrixClientProvider).get(), roomId); });
    // With `hits` as the context object, the connection ends when the model is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(&container, &ProviderContainer::invalidated, hits, [hits](const ProviderBase *provider) {
        // Later: the hits are read again once the client's value has been
        // dropped, never in the middle of the dropping.
        if (provider == &activeMatrixClientProvider)
            QMetaObject::invokeMethod(hits, &MessageSearchResultModel::refreshRooms, Qt::QueuedConnection);
    });
    return notifier;
}};

} // namespace ostrel
