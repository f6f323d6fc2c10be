#include "matrix/sync/sync_parser.h"

#include "matrix/store/store_worker.h"
#include "matrix/transport/http_transport.h"

namespace ostrel::matrix {

namespace {

WorkerThread &parsingThread()
{
    static WorkerThread thread;
    return thread;
}

} // namespace

QCoro::Task<SyncResponse> parseSyncInBackground(QByteArray body)
{
    return parsingThread().run([body = std::move(body)] { return parseSyncResponse(jsonAnswer(body)); });
}

void releaseInBackground(SyncResponse response)
{
    parsingThread().post([response = std::move(response)]() mutable { SyncResponse released = std::move(response); });
}

} // namespace ostrel::matrix
