/*
 * Matches TDLib's answers to the requests waiting for them and passes other objects on as updates.
 * send() files a TdPendingRequest under a fresh number and suspends; the receive loop queues raw
 * texts, handleBatch() takes them in portions, and handleResult() settles the request with that
 * number or hands the object to deliver(). A request leaves m_pending by its answer, by expire()
 * or by failPending(), whichever comes first, so it is settled once. create() must come before
 * send(), and m_disposed, once set, shuts both for good.
 */
#include "features/telegram/data/tdlib/td_lib_client.h"

#include "core/utils/logger.h"
#include "core/utils/signal_wait.h"
#include "features/telegram/data/tdlib/td_receive_loop.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace ostrel {

namespace {

const QString loggerName = QStringLiteral("TdLibClient");

// The "@extra" of a result when it is an integer.
std::optional<qint64> extraOf(const QJsonObject &object)
{
    return tdLibInteger(object.value(QLatin1String("@extra")));
}

} // namespace

std::optional<qint64> tdLibInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // 2^63 is the first double past the range; -2^63 is the last in it.
    constexpr double beyond = 9223372036854775808.0;
    // 1.5 fails the first test, and so does NaN, which equals nothing; infinity passes it but
    // fails a range test.
    if (std::trunc(number) != number || number >= beyond || number < -beyond)
        return std::nullopt;
    return qint64(number);
}

TdLibClient::TdLibClient(std::shared_ptr<TdLibFfi> binding, QObject *parent) : QObject(parent), m_binding(std::move(binding)) {}

TdLibClient::~TdLibClient()
{
    m_disposed = true;
    if (m_loop)
        m_loop->stopAndJoin();
    failPending();
}

void TdLibClient::create()
{
    if (m_client || m_disposed)
        return;
    m_client = m_binding->create();
    m_loop = std::make_shared<TdReceiveLoop>(m_binding, m_client);
    connect(m_loop.get(), &TdReceiveLoop::resultsWaiting, this, &TdLibClient::handleBatch);
    m_loop->start();
}

bool TdLibClient::isReceiving() const
{
    return m_loop && !m_loop->hasEnded();
}

QCoro::Task<QJsonObject> TdLibClient::send(QJsonObject request, std::chrono::milliseconds timeout)
{
    if (!m_client || m_disposed)
        throw TdLibStateError("TdLibClient is not running");
    const qint64 extra = ++m_requestCounter;
    const QString type = request.value(QLatin1String("@type")).toString();
    auto pending = std::make_shared<TdPendingRequest>();
    m_pending.emplace(extra, pending);
    request.insert(QLatin1String("@extra"), extra);
    m_binding->send(m_client, QJsonDocument(request).toJson(QJsonDocument::Compact));
    const QPointer<TdLibClient> self(this);
    // The request is the timer's context, so the timer dies with it once answered; `self` is
    // guarded because the waiting coroutine can keep the request alive longer than the client.
    QTimer::singleShot(timeout, pending.get(), [self, extra, type, timeout] {
        if (self)
            self->expire(extra, type, timeout);
    });
    co_await signalEmitted(pending.get(), &TdPendingRequest::settled);
    // Uses only the local request, not the client, which may be gone by now; result() rethrows a
    // failure here, in the caller's coroutine.
    co_return pending->result();
}

QCoro::Task<> TdLibClient::destroy()
{
    if (m_disposed)
        co_return;
    // Set before the loop is told to stop: its thread destroys the native client, and send() must
    // not use the handle from then on.
    m_disposed = true;
    const QPointer<TdLibClient> self(this);
    // This copy keeps the loop alive across the wait even if the client is deleted meanwhile.
    const std::shared_ptr<TdReceiveLoop> loop = m_loop;
    if (loop) {
        loop->requestStop();
        // `ended` is not emitted again for a loop that has finished, so waiting then would never
        // return.
        if (!loop->hasEnded())
            co_await signalEmitted(loop.get(), &TdReceiveLoop::ended);
    }
    if (!self)
        co_return;
    failPending();
    Q_EMIT closed();
}

void TdLibClient::handleBatch()
{
    if (m_disposed)
        return;
    bool more = false;
    const QStringList batch = m_loop->take(batchLimit, more);
    // The rest waits for the next turn, so that a burst never holds the GUI
    // thread for long.
    if (more)
        QMetaObject::invokeMethod(this, &TdLibClient::handleBatch, Qt::QueuedConnection);
    const QPointer<TdLibClient> self(this);
    for (const QString &text : batch) {
        handleResult(text);
        // A slot may have deleted or destroyed the client; the rest of the batch is then dropped.
        if (!self || m_disposed)
            return;
    }
    Q_EMIT batchHandled(int(batch.size()));
}

void TdLibClient::handleResult(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!document.isObject()) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not a JSON object");
        Logger(loggerName).warning(QStringLiteral("Error processing TDLib message: ") + reason);
        return;
    }
    const QJsonObject object = document.object();
    const std::optional<qint64> extra = extraOf(object);
    const auto waiting = extra ? m_pending.find(*extra) : m_pending.end();
    // An answer that arrives after its request expired finds no entry either and goes out as an
    // update.
    if (waiting == m_pending.end()) {
        deliver(object);
        return;
    }
    const std::shared_ptr<TdPendingRequest> pending = waiting->second;
    m_pending.erase(waiting);
    if (object.value(QLatin1String("@type")).toString() == QLatin1String("error"))
        pending->fail(std::make_exception_ptr(TdLibError::fromAnswer(object)));
    else
        pending->settle(object);
}

void TdLibClient::deliver(const QJsonObject &object)
{
    const QPointer<TdLibClient> self(this);
    Q_EMIT update(object);
    if (!self || object.value(QLatin1String("@type")).toString() != QLatin1String("updateAuthorizationState"))
        return;
    const QJsonValue state = object.value(QLatin1String("authorization_state"));
    if (!state.isObject())
        return;
    // Stored before the signal, so that slots calling authState() see the new state.
    m_authState = parseTdAuthState(state.toObject());
    Q_EMIT authStateChanged(m_authState);
}

void TdLibClient::expire(qint64 extra, const QString &type, std::chrono::milliseconds timeout)
{
    const auto waiting = m_pending.find(extra);
    // The answer may have been handled already while its queued `settled` still keeps the request,
    // and so this timer, alive.
    if (waiting == m_pending.end())
        return;
    const std::shared_ptr<TdPendingRequest> pending = waiting->second;
    m_pending.erase(waiting);
    pending->fail(std::make_exception_ptr(TdLibTimeout(type, timeout)));
}

void TdLibClient::failPending()
{
    std::map<qint64, std::shared_ptr<TdPendingRequest>> pending;
    // Leaves the map empty, so the destructor's call after a finished destroy() fails nothing
    // twice.
    pending.swap(m_pending);
    for (const auto &[extra, request] : pending)
        request->fail(std::make_exception_ptr(TdLibStateError("TdLibClient destroyed")));
}

} // namespace ostrel
