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

// An account's rows that come from fetching its whole chat list (Telegram):
// fetched at creation, then again after change notices, at most once per
// throttle interval however many notices arrive. A fetch that fails keeps
// the last good rows; one that succeeds, even with no rows, replaces them.
class FetchedRoomSource : public RoomListSource
{
    Q_OBJECT

public:
    using Fetch = std::function<QCoro::Task<QList<OstrelRoomSummary>>()>;
    static constexpr std::chrono::milliseconds defaultThrottle{2000};

    FetchedRoomSource(QString accountUserId, Fetch fetch, std::shared_ptr<FetchedRowsCache> cache,
                      std::chrono::milliseconds throttle = defaultThrottle, QObject *parent = nullptr);

    QList<OstrelRoomSummary> rows() const override { return m_rows; }
    std::optional<OstrelRoomSummary> row(const QString &roomId) const override;

    // Something in the chat list changed: fetch once the interval since the
    // first unanswered notice has passed.
    void refreshSoon();
    bool isRefreshPending() const { return m_refresh.isActive(); }

private:
    QCoro::Task<> fetchAndApply();
    void apply(QList<OstrelRoomSummary> rows);

    Fetch m_fetch;
    std::shared_ptr<FetchedRowsCache> m_cache;
    QList<OstrelRoomSummary> m_rows;
    QTimer m_refresh;
    Logger m_log{QStringLiteral("FetchedRoomSource")};
};

} // namespace ostrel
