/*
 * Turns cached rows and server events into one result type and merges the two for a room search.
 * Local rows come from a query with an upper limit; server events are dropped when they lack an
 * id, a room or a text body. The last field of a result tells the two sources apart.
 */
#include "features/search/domain/message_search_result.h"

#include <QSet>

namespace ostrel {

namespace {
constexpr int kRoomSearchLimit = 100;
}

MessageSearchResult localSearchResult(const MessageSearchRow &row, const QDateTime &now)
{
    return {row.eventId, row.roomId, row.senderDisplayName, row.body, row.originServerTs.value_or(now), false};
}

std::vector<MessageSearchResult> localSearchResults(const std::vector<MessageSearchRow> &rows)
{
    // Taken once, so that rows without a send time all get the same one.
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<MessageSearchResult> results;
    results.reserve(rows.size());
    for (const auto &row : rows)
        results.push_back(localSearchResult(row, now));
    return results;
}

std::optional<MessageSearchResult> serverSearchResult(const matrix::RoomEvent &event)
{
    const QJsonValue body = event.content.value(QLatin1String("body"));
    if (event.eventId.isEmpty() || event.roomId.isEmpty() || !body.isString())
        return std::nullopt;
    // The sender's user id stands where a local hit has the display name.
    return MessageSearchResult{event.eventId, event.roomId, event.sender, body.toString(),
                               QDateTime::fromMSecsSinceEpoch(event.originServerTs), true};
}

QCoro::Task<std::vector<MessageSearchResult>> searchRoomLocally(MessagesDao &dao, QString text, QString roomId,
                                                                std::optional<QString> accountUserId)
{
    auto search = dao.searchMessages(std::move(text), std::move(roomId), std::move(accountUserId), kRoomSearchLimit);
    const auto rows = co_await std::move(search);
    co_return localSearchResults(rows);
}

// Local hits come first and win over a server copy with the same id: local A, B and server B, C
// give A, B, C.
std::vector<MessageSearchResult> mergeRoomHits(std::vector<MessageSearchResult> local, const QList<matrix::RoomEvent> &server,
                                               const QString &roomId)
{
    QSet<QString> seen;
    for (const MessageSearchResult &hit : local)
        seen.insert(hit.eventId);
    // Each event is copied because a missing room id is filled in below; serverSearchResult()
    // would refuse the event without it.
    for (matrix::RoomEvent event : server) {
        if (event.roomId.isEmpty())
            event.roomId = roomId;
        std::optional<MessageSearchResult> hit = serverSearchResult(event);
        if (!hit || seen.contains(hit->eventId))
            continue;
        seen.insert(hit->eventId);
        local.push_back(std::move(*hit));
    }
    return local;
}

} // namespace ostrel
