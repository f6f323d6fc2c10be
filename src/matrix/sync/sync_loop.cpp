/*
 * Drives repeated sync requests as one coroutine: it builds a request from the current token,
 * awaits the body, hands it to the processor and takes the returned token into the next round.
 * Both start() and stop() raise a generation number that a run compares after awaiting, so a
 * superseded run ends without touching newer state. Failures meet at one place after the try
 * block, which either ends the loop or waits and repeats.
 */
#include "matrix/sync/sync_loop.h"

#include <QPointer>

#include <QCoro/QCoroTimer>

#include <optional>

namespace ostrel::matrix {

using namespace std::chrono;

SyncLoop::SyncLoop(HttpTransport &transport, Processor processor, QObject *parent)
    : QObject(parent)
    , m_transport(transport)
    , m_process(std::move(processor))
{
}

QString SyncLoop::filter()
{
    return QStringLiteral(R"({"room":{"state":{"lazy_load_members":true},"timeline":{"limit":50}}})");
}

void SyncLoop::start(const QString &since)
{
    stop();
    m_since = since;
    m_running = true;
    run(m_generation);
}

void SyncLoop::stop()
{
    m_running = false;
    ++m_generation;
    m_scope.cancelAll();
}

HttpRequest SyncLoop::nextRequest() const
{
    HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"sync"));
    addQueryValue(request.query, QStringLiteral("filter"), filter());
    // The first sync answers at once with everything; later ones wait for news.
    request.query.addQueryItem(QStringLiteral("timeout"), QString::number(m_since.isEmpty() ? 0 : pollTimeoutMs));
    if (!m_since.isEmpty())
        addQueryValue(request.query, QStringLiteral("since"), m_since);
    // 30 s of server hold plus 60 s gives 90 s, so a quiet poll is answered before the client
    // gives up.
    request.timeout = milliseconds(pollTimeoutMs) + seconds(60);
    request.maxAnswerSize = maxAnswerSize;
    return request;
}

QCoro::Task<void> SyncLoop::run(quint64 generation)
{
    QPointer<SyncLoop> self(this);
    milliseconds pause = seconds(1);
    while (self && m_running && m_generation == generation) {
        // Kept past the handlers because C++ allows no co_await inside a catch block, and a retry
        // has to wait.
        std::optional<MatrixError> failure;
        try {
            HttpRequest request = nextRequest();
            QByteArray body = co_await m_transport.sendForBody(std::move(request), &m_scope);
            if (!self || m_generation != generation)
                co_return;
            // The processor's listeners may stop or delete this loop.
            QCoro::Task<QString> processing = m_process(std::move(body));
            const QString next = co_await std::move(processing);
            if (!self || m_generation != generation)
                co_return;
            // Moves on only once processing has succeeded; after a failure the next request
            // repeats the same token.
            m_since = next;
            pause = seconds(1);
            continue;
        } catch (const MatrixError &error) {
            if (error.isCancelled())
                co_return;
            failure = error;
        } catch (const std::exception &error) {
            failure = MatrixError::protocol(QString::fromUtf8(error.what()));
        }
        if (!self || m_generation != generation)
            co_return;
        if (failure->layer() == ErrorLayer::Storage || decideRecovery(*failure) == Recovery::Relogin) {
            // Cleared before the signal, so that a listener sees a stopped loop.
            m_running = false;
            if (failure->layer() == ErrorLayer::Storage)
                Q_EMIT storeFailed(*failure);
            else
                Q_EMIT sessionInvalid(*failure);
            co_return;
        }
        Q_EMIT failed(*failure);
        if (!self || m_generation != generation)
            co_return;
        const milliseconds wait = retryWait(*failure, pause);
        Q_EMIT retryScheduled(wait.count());
        co_await QCoro::sleepFor(wait);
        // Over failures in a row it runs 1, 2, 4, 8, 16, then 30 s, since twice 16 exceeds the
        // cap.
        pause = std::min<milliseconds>(pause * 2, seconds(30));
    }
}

} // namespace ostrel::matrix
