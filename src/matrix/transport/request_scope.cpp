#include "matrix/transport/request_scope.h"

#include <QNetworkReply>

#include <algorithm>

namespace ostrel::matrix {

namespace {
constexpr const char *cancelledProperty = "ostrel.matrix.cancelled";
}

void RequestScope::track(QNetworkReply *reply)
{
    std::erase_if(m_replies, [](const QPointer<QNetworkReply> &r) { return r.isNull() || r->isFinished(); });
    m_replies.emplace_back(reply);
}

void RequestScope::cancelAll()
{
    // abort() resumes the awaiting coroutine at once, which may track new
    // requests: work on a copy.
    const auto replies = std::exchange(m_replies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && !reply->isFinished()) {
            reply->setProperty(cancelledProperty, true);
            reply->abort();
        }
    }
}

bool RequestScope::wasCancelled(const QNetworkReply *reply)
{
    return reply->property(cancelledProperty).toBool();
}

} // namespace ostrel::matrix
