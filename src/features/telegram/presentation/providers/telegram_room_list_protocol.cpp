/*
 * Feeds the room list with one fetched source for each Telegram client of the started manager. A
 * source loads its rows through a repository made for each fetch; afterwards TDLib updates are
 * reduced to a chat id, and only that chat is fetched again. The protocol holds the row cache and
 * hands it to the sources, so rows remain when a change of clients has the sources built anew.
 */
#include "features/telegram/presentation/providers/telegram_room_list_protocol.h"

#include "features/telegram/data/telegram_room_repository.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

namespace ostrel {

namespace {

// The whole chat list, or the named chats alone.
QCoro::Task<QList<OstrelRoomSummary>> fetchRows(std::shared_ptr<TdLibClient> client, QString accountUserId, QSet<QString> only)
{
    TelegramRoomRepository repository(std::move(client), std::move(accountUserId));
    // An empty set stands for the whole list, not for no chats.
    if (only.isEmpty()) {
        QList<OstrelRoomSummary> rows = co_await repository.getRoomSummaries();
        co_return rows;
    }
    QList<qint64> chatIds;
    for (const QString &roomId : only) {
        // A room id from which no chat id can be read is skipped.
        if (const std::optional<qint64> chatId = TelegramRoomRepository::chatIdOf(roomId))
            chatIds.append(*chatId);
    }
    QList<OstrelRoomSummary> rows = co_await repository.getRoomSummaries(std::move(chatIds));
    co_return rows;
}

// The clients of the manager, watched: one that comes or goes rebuilds the
// room list. Cached rows of accounts no longer signed in are dropped.
TelegramClientManager::ClientList watchedClients(Ref &ref, FetchedRowsCache &cache)
{
    const std::shared_ptr<TelegramClientManager> manager = ref.watch(startedTelegramClientManagerProvider);
    // Without a manager the cache is left as it is; rows are dropped only when a manager can tell
    // which accounts it holds.
    if (!manager)
        return {};
    ref.rebuildWhen(manager.get(), &TelegramClientManager::clientsChanged);
    TelegramClientManager::ClientList clients = manager->clients();
    // Erasing returns the following entry, so the loop steps forward itself only when it keeps
    // one.
    for (auto entry = cache.begin(); entry != cache.end();) {
        if (manager->getClient(entry.key()))
            ++entry;
        else
            entry = cache.erase(entry);
    }
    return clients;
}

} // namespace

TelegramRoomListProtocol::TelegramRoomListProtocol(std::chrono::milliseconds throttle) : m_throttle(throttle) {}

// Names the chat whose row an update may change, or nothing for other updates. The id lies in a
// different place by type: in chat.id for a new chat, in message.chat_id for a message and in
// chat_id for the rest. An updateNewMessage whose message has chat_id 42 thus refreshes chat 42
// alone.
std::optional<qint64> TelegramRoomListProtocol::refreshedChat(const QJsonObject &update)
{
    static const QSet<QString> ofChat{
        QStringLiteral("updateChatLastMessage"), QStringLiteral("updateChatReadInbox"), QStringLiteral("updateDeleteMessages"),
        QStringLiteral("updateChatPosition"),    QStringLiteral("updateChatTitle"),     QStringLiteral("updateChatNotificationSettings"),
    };
    static const QSet<QString> ofMessage{QStringLiteral("updateNewMessage"), QStringLiteral("updateMessageSendSucceeded")};
    const QString type = update.value(QStringLiteral("@type")).toString();
    if (type == QLatin1String("updateNewChat"))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("chat")).toObject().value(QStringLiteral("id")));
    if (ofMessage.contains(type))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("message")).toObject().value(QStringLiteral("chat_id")));
    if (ofChat.contains(type))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("chat_id")));
    return std::nullopt;
}

std::vector<RoomListSource *> TelegramRoomListProtocol::sources(Ref &ref)
{
    std::vector<RoomListSource *> sources;
    for (const auto &[accountUserId, client] : watchedClients(ref, *m_cache))
        sources.push_back(sourceOf(client, accountUserId));
    return sources;
}

RoomListSource *TelegramRoomListProtocol::source(Ref &ref, const QString &accountUserId)
{
    // Looking up a single account also goes through the watched list, so the caller is rebuilt
    // when any client comes or goes.
    for (const auto &[userId, client] : watchedClients(ref, *m_cache)) {
        if (userId == accountUserId)
            return sourceOf(client, accountUserId);
    }
    return nullptr;
}

// A client still signing in shows its cached rows; its whole list is
// fetched once it is ready.
FetchedRoomSource *TelegramRoomListProtocol::sourceOf(const std::shared_ptr<TdLibClient> &client, const QString &accountUserId) const
{
    // The source holds its client weakly, so it does not keep alive one that the manager has let
    // go.
    const std::weak_ptr<TdLibClient> weakClient = client;
    // The lambda is not a coroutine itself: it passes its values on to fetchRows(), whose
    // parameters own them, so a running fetch does not depend on the lambda and keeps the client
    // alive until it ends.
    FetchedRoomSource::Fetch fetch = [weakClient, accountUserId](QSet<QString> only) -> QCoro::Task<QList<OstrelRoomSummary>> {
        std::shared_ptr<TdLibClient> alive = weakClient.lock();
        if (!alive)
            throw TelegramChatsUnavailable("the account's client has gone");
        return fetchRows(std::move(alive), accountUserId, std::move(only));
    };
    const auto first = client->authState() == TdAuthState::ready ? FetchedRoomSource::FirstFetch::atCreation
                                                                  : FetchedRoomSource::FirstFetch::atFirstNotice;
    // A new source is made on each call and not kept here; the caller receives the pointer.
    auto *source = new FetchedRoomSource(accountUserId, std::move(fetch), m_cache, m_throttle, first);
    // The source is also the context of both connections, so they end with it and the captured
    // pointer is not used after its deletion.
    QObject::connect(client.get(), &TdLibClient::update, source, [source](const QJsonObject &update) {
        if (const std::optional<qint64> chatId = refreshedChat(update))
            source->refreshSoon({TelegramRoomRepository::roomIdOf(*chatId)});
    });
    QObject::connect(client.get(), &TdLibClient::authStateChanged, source, [source](TdAuthState state) {
        if (state == TdAuthState::ready)
            source->refreshNow();
    });
    return source;
}

} // namespace ostrel
