#pragma once

#include "core/utils/logger.h"
#include "features/rooms/domain/room_list_source.h"

#include <QHash>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// The last rows fetched for each account, kept for the whole run, so that
// a rebuilt room list shows an account's chats at once, before its next
// fetch completes.
using FetchedRowsCache = QHash<QString, QList<OstrelRoomSummary>>;

// An account's rows that come from fetching its chat list (Telegram): the
// last rows cached, the whole list at creation (unless the account cannot
// answer yet: then at its first notice), then, after change notices, again at most once per
// throttle interval however many notices arrive: the rooms the notices named,
// or the whole list when one named none or a room the rows lack. A fetch that fails keeps the last
// good rows; one of the whole list that succeeds, even with no rows,
// replaces them. Only rows that differ from the last ones are announced.
class FetchedRoomSource : public RoomListSource
{
    Q_OBJECT

public:
    // Fetches the rows of `only`, or every row when `only` is empty.
    using Fetch = std::function<QCoro::Task<QList<OstrelRoomSummary>>(QSet<QString> only)>;
    static constexpr std::chrono::milliseconds defaultThrottle{2000};

    enum class FirstFetch { atCreation, atFirstNotice };

    FetchedRoomSource(QString accountUserId, Fetch fetch, std::shared_ptr<FetchedRowsCache> cache,
                      std::chrono::milliseconds throttle = defaultThrottle, FirstFetch first = FirstFetch::atCreation,
                      QObject *parent = nullptr);

    QList<OstrelRoomSummary> rows() const override { return m_rows.values(); }
    std::optional<OstrelRoomSummary> row(const QString &roomId) const override;

    // These rooms changed (none named: anything may have): fetch them once
    // the interval since the first unanswered notice has passed; the whole
    // list when one of them is not among the rows.
    void refreshSoon(const QSet<QString> &roomIds = {});
    // Fetches the whole list without waiting for the interval (after one
    // under way, if any).
    void refreshNow();
    bool isRefreshPending() const { return m_refresh.isActive(); }
    bool isFetching() const { return m_fetching; }

private:
    void startPendingFetch();
    QCoro::Task<> fetchAndApply(QSet<QString> only);
    void apply(QList<OstrelRoomSummary> rows, bool whole);

    Fetch m_fetch;
    std::shared_ptr<FetchedRowsCache> m_cache;
    QHash<QString, OstrelRoomSummary> m_rows;
    QTimer m_refresh;
    QSet<QString> m_pendingRooms;
    bool m_pendingWhole = false;
    bool m_fetching = false;
    Logger m_log{QStringLiteral("FetchedRoomSource")};
};

} // namespace ostrel
