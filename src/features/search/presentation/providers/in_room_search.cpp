/*
 * Runs the search inside one room and keeps its hits and the selected position. A change of the
 * query restarts a pause timer; when it fires, performSearch asks the local source, then the
 * server source, and publish stores the merged hits and selects the first. Changes during the
 * pause or a running search raise m_sequence, which is compared after each wait. The sources come
 * either from the function given at construction or from the provider container.
 */
#include "features/search/presentation/providers/in_room_search.h"

#include "core/widgets/shared_view_support.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/rooms/room.h"

#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

QCoro::Task<QList<matrix::RoomEvent>> serverRoomSearch(std::shared_ptr<matrix::MatrixClient> client, QString roomId, QString text)
{
    auto search = client->searchMessages(std::move(text), QStringList{roomId});
    const auto answer = co_await std::move(search);
    QList<matrix::RoomEvent> events;
    for (const auto &hit : answer.hits)
        events.append(hit.event);
    co_return events;
}

} // namespace

RoomSearchSources roomSearchSources(ProviderContainer &container, const QString &roomId)
{
    std::shared_ptr<OstrelDatabase> database = container.read(ostrelDatabaseProvider);
    std::shared_ptr<matrix::MatrixClient> client = container.read(activeMatrixClientProvider);
    std::optional<QString> account = client ? std::optional(client->userId()) : std::nullopt;
    RoomSearchSources sources;
    // The closure shares ownership of the database, because the search it starts works on a DAO
    // reached through that database.
    sources.local = [database, roomId, account](QString text) {
        return searchRoomLocally(database->messagesDao(), std::move(text), roomId, account);
    };
    const matrix::Room *room = client ? client->room(roomId) : nullptr;
    if (client && !(room && room->isEncrypted()))
        sources.server = [client, roomId](QString text) { return serverRoomSearch(client, roomId, std::move(text)); };
    return sources;
}

InRoomSearch::InRoomSearch(QObject *parent)
    : InRoomSearch({}, parent)
{
}

InRoomSearch::InRoomSearch(std::function<RoomSearchSources()> sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPause);
    // setQuery stops the timer at every change, so the text and number read here belong together:
    // "he" and then "hel" within 300 ms start a single search, for "hel".
    connect(&m_pause, &QTimer::timeout, this, [this] { performSearch(m_pending, m_sequence); });
}

void InRoomSearch::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    // Clearing the query raises the sequence number, so a search still running for the old room
    // cannot publish, and the old hits are gone before roomIdChanged is emitted.
    setQuery(QString());
    Q_EMIT roomIdChanged();
}

void InRoomSearch::setQuery(const QString &text)
{
    ++m_sequence;
    m_pause.stop();
    m_pending = text.trimmed();
    // An empty query clears the hits at once; otherwise the former hits stay until the new answer
    // is published.
    if (m_pending.isEmpty())
        publish({});
    else
        m_pause.start();
}

RoomSearchSources InRoomSearch::currentSources()
{
    // Sources are fetched for each search, so the container path picks up the client and room of
    // that moment. Without a container both sources are empty and the search ends with no hits.
    if (m_sources)
        return m_sources();
    ProviderContainer *container = providerContainerOf(this);
    return container ? roomSearchSources(*container, m_roomId) : RoomSearchSources{};
}

QCoro::Task<> InRoomSearch::performSearch(QString query, quint64 sequence)
{
    // The object can be destroyed while the coroutine waits, so after each wait `self` is tested
    // before a member is touched.
    QPointer<InRoomSearch> self(this);
    const QString roomId = m_roomId;
    // Held in the coroutine's frame, this copy keeps the closures, and the database and client
    // they own, alive through both waits.
    const RoomSearchSources sources = currentSources();
    std::vector<MessageSearchResult> local;
    if (sources.local) {
        try {
            auto search = sources.local(query);
            local = co_await std::move(search);
        } catch (const std::exception &) {
            // No local hits; the server's may still come.
        }
    }
    // An outdated search stops here and sends no request to the server.
    if (!self || sequence != self->m_sequence)
        co_return;
    QList<matrix::RoomEvent> server;
    if (sources.server) {
        try {
            auto search = sources.server(query);
            server = co_await std::move(search);
        } catch (const std::exception &error) {
            if (self)
                self->m_log.warning(QStringLiteral("Server search failed for room %1: %2").arg(roomId, QString::fromUtf8(error.what())));
        }
    }
    // Tested again because the query may have changed, or the object gone, during the server's
    // answer. A failed server search gets here too and still publishes the local hits.
    if (!self || sequence != self->m_sequence)
        co_return;
    self->publish(mergeRoomHits(std::move(local), server, roomId));
}

void InRoomSearch::publish(std::vector<MessageSearchResult> results)
{
    const bool wasEmpty = m_results.empty();
    m_results = std::move(results);
    m_currentIndex = m_results.empty() ? -1 : 0;
    // Going from empty to empty changes neither count nor index, so no signal is sent.
    if (!(wasEmpty && m_results.empty()))
        Q_EMIT resultsChanged();
    if (!m_results.empty())
        Q_EMIT resultSelected(m_results.front().eventId);
}

void InRoomSearch::step(int delta)
{
    if (m_results.empty())
        return;
    // With 3 hits and index 2, a step of 1 gives clamp(3, 0, 2) = 2, so the last hit stays
    // selected.
    m_currentIndex = std::clamp(m_currentIndex + delta, 0, count() - 1);
    // This signal also notifies currentIndex, although the hits themselves are unchanged.
    Q_EMIT resultsChanged();
    Q_EMIT resultSelected(m_results[size_t(m_currentIndex)].eventId);
}

} // namespace ostrel
