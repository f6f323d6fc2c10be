/*
 * Keeps an account's chat rows by room id and renews them through an asynchronous fetch function.
 * Notices gather room ids or a whole-list flag until the single-shot timer fires or refreshNow
 * skips the wait. One fetch then takes all that is pending, and its result is merged into the
 * rows, from where differences reach the cache and the changed signal. m_fetching is set before a
 * fetch starts and cleared after success or failure, so that two never overlap.
 */
#include "features/rooms/data/fetched_room_source.h"

#include "core/providers/async_value.h"

#include <QPointer>

#include <algorithm>

namespace ostrel {

FetchedRoomSource::FetchedRoomSource(QString accountUserId, Fetch fetch, std::shared_ptr<FetchedRowsCache> cache,
                                     std::chrono::milliseconds throttle, FirstFetch first, QObject *parent)
    : RoomListSource(std::move(accountUserId), parent)
    , m_fetch(std::move(fetch))
    , m_cache(std::move(cache))
{
    // The parameter of the same name has been moved into the base class by now, hence the getter
    // through this.
    for (const OstrelRoomSummary &cached : m_cache->value(this->accountUserId()))
        m_rows.insert(cached.roomId, cached);
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(throttle);
    connect(&m_refresh, &QTimer::timeout, this, &FetchedRoomSource::startPendingFetch);
    if (first == FirstFetch::atCreation) {
        m_fetching = true;
        fetchAndApply({});
    }
}

std::optional<OstrelRoomSummary> FetchedRoomSource::row(const QString &roomId) const
{
    const auto found = m_rows.constFind(roomId);
    if (found == m_rows.constEnd())
        return std::nullopt;
    return *found;
}

void FetchedRoomSource::refreshSoon(const QSet<QString> &roomIds)
{
    // A room the rows lack takes its place from the whole list: fetched
    // alone, a chat beyond the list's end (as the network announces every
    // chat it knows at sign-in) would be added to it.
    const bool unlisted = std::any_of(roomIds.cbegin(), roomIds.cend(), [this](const QString &roomId) { return !m_rows.contains(roomId); });
    if (roomIds.isEmpty() || unlisted)
        m_pendingWhole = true;
    m_pendingRooms.unite(roomIds);
    // A running timer is not restarted, so steady notices cannot postpone the fetch: with 2000 ms,
    // notices at 0 and 1500 ms are both served at 2000 ms if no fetch is under way then.
    if (!m_refresh.isActive())
        m_refresh.start();
}

void FetchedRoomSource::refreshNow()
{
    m_pendingWhole = true;
    m_refresh.stop();
    startPendingFetch();
}

// One fetch at a time: notices met while one runs wait for the next turn.
void FetchedRoomSource::startPendingFetch()
{
    if (m_fetching) {
        m_refresh.start();
        return;
    }
    // An empty set asks for every row, which covers the rooms named one by one.
    QSet<QString> only = m_pendingWhole ? QSet<QString>() : m_pendingRooms;
    m_pendingRooms.clear();
    m_pendingWhole = false;
    m_fetching = true;
    fetchAndApply(std::move(only));
}

QCoro::Task<> FetchedRoomSource::fetchAndApply(QSet<QString> only)
{
    // The source may be destroyed while the fetch is suspended, so every later use of a member
    // goes through this pointer.
    QPointer<FetchedRoomSource> self(this);
    const Fetch fetch = m_fetch;
    // Read before the set is moved into the fetch.
    const bool whole = only.isEmpty();
    try {
        QList<OstrelRoomSummary> fetched = co_await fetch(std::move(only));
        if (self)
            self->apply(std::move(fetched), whole);
    } catch (...) {
        if (self)
            self->m_log.warning(QStringLiteral("Keeping the last chat list of ") + self->accountUserId() + QStringLiteral(": ")
                                + describeException(std::current_exception()));
    }
    if (self)
        self->m_fetching = false;
}

void FetchedRoomSource::apply(QList<OstrelRoomSummary> rows, bool whole)
{
    QSet<QString> changedIds;
    // Only a whole list can show that a room is gone. With rows A and B, a whole fetch of B and C
    // erases A, adds C and announces both, and B only if it differs.
    if (whole) {
        QSet<QString> fetchedIds;
        for (const OstrelRoomSummary &fresh : rows)
            fetchedIds.insert(fresh.roomId);
        for (auto old = m_rows.begin(); old != m_rows.end();) {
            if (fetchedIds.contains(old.key())) {
                ++old;
                continue;
            }
            changedIds.insert(old.key());
            old = m_rows.erase(old);
        }
    }
    for (OstrelRoomSummary &fresh : rows) {
        // Set before the comparison, since the stored rows carry this id too.
        fresh.userId = accountUserId();
        auto old = m_rows.find(fresh.roomId);
        if (old != m_rows.end() && *old == fresh)
            continue;
        changedIds.insert(fresh.roomId);
        m_rows.insert(fresh.roomId, std::move(fresh));
    }
    if (changedIds.isEmpty())
        return;
    m_cache->insert(accountUserId(), m_rows.values());
    Q_EMIT changed(changedIds);
}

} // namespace ostrel
