#include "features/rooms/data/fetched_room_source.h"

#include "core/providers/async_value.h"

#include <QPointer>

namespace ostrel {

FetchedRoomSource::FetchedRoomSource(QString accountUserId, Fetch fetch, std::shared_ptr<FetchedRowsCache> cache,
                                     std::chrono::milliseconds throttle, QObject *parent)
    : RoomListSource(std::move(accountUserId), parent)
    , m_fetch(std::move(fetch))
    , m_cache(std::move(cache))
    , m_rows(m_cache->value(this->accountUserId()))
{
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(throttle);
    connect(&m_refresh, &QTimer::timeout, this, [this] { fetchAndApply(); });
    fetchAndApply();
}

std::optional<OstrelRoomSummary> FetchedRoomSource::row(const QString &roomId) const
{
    for (const OstrelRoomSummary &candidate : m_rows) {
        if (candidate.roomId == roomId)
            return candidate;
    }
    return std::nullopt;
}

void FetchedRoomSource::refreshSoon()
{
    if (!m_refresh.isActive())
        m_refresh.start();
}

QCoro::Task<> FetchedRoomSource::fetchAndApply()
{
    QPointer<FetchedRoomSource> self(this);
    const Fetch fetch = m_fetch;
    try {
        QList<OstrelRoomSummary> fetched = co_await fetch();
        if (self)
            self->apply(std::move(fetched));
    } catch (...) {
        if (self)
            self->m_log.warning(QStringLiteral("Keeping the last chat list of ") + self->accountUserId() + QStringLiteral(": ")
                                + describeException(std::current_exception()));
    }
}

void FetchedRoomSource::apply(QList<OstrelRoomSummary> rows)
{
    QSet<QString> roomIds;
    for (const OstrelRoomSummary &old : m_rows)
        roomIds.insert(old.roomId);
    for (OstrelRoomSummary &fresh : rows) {
        fresh.userId = accountUserId();
        roomIds.insert(fresh.roomId);
    }
    m_cache->insert(accountUserId(), rows);
    m_rows = std::move(rows);
    Q_EMIT changed(roomIds);
}

} // namespace ostrel
