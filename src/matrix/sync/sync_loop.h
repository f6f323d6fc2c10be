#pragma once

#include "matrix/errors/matrix_error.h"
#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace ostrel::matrix {

// The long-polling /sync loop of one client. Each answer's body goes to the
// processor, which gives the next since-token. Passing faults are retried
// with a growing pause (1 s doubling to 30 s, or the server's retry_after_ms
// held between that pause and a few minutes); an invalid access token or a
// failure to store what was synced stops the loop.
class SyncLoop : public QObject
{
    Q_OBJECT

public:
    // Throws (a MatrixError) for an answer it cannot use; a storage error
    // stops the loop.
    using Processor = std::function<QCoro::Task<QString>(QByteArray body)>;

    // How long the server holds a request open without news.
    static constexpr int pollTimeoutMs = 30000;
    // The largest answer taken: an account's initial sync outgrows other
    // JSON answers (1,000 rooms of 100 events are about 45 MB).
    static constexpr qint64 maxAnswerSize = 512LL * 1024 * 1024;

    SyncLoop(HttpTransport &transport, Processor processor, QObject *parent = nullptr);

    void start(const QString &since);
    // Cancels the request in flight; the loop ends at once.
    void stop();
    bool isRunning() const { return m_running; }
    const QString &since() const { return m_since; }

    // The filter of every request: members lazily loaded, 50 events a room.
    static QString filter();

Q_SIGNALS:
    // A request or its processing failed; the loop goes on.
    void failed(const ostrel::matrix::MatrixError &error);
    // The server refused the access token; the loop has stopped.
    void sessionInvalid(const ostrel::matrix::MatrixError &error);
    // What was synced could not be stored; the loop has stopped without
    // moving past it, so that nothing is skipped once it runs again.
    void storeFailed(const ostrel::matrix::MatrixError &error);
    // The next request goes out after `waitMs` milliseconds.
    void retryScheduled(qint64 waitMs);

private:
    QCoro::Task<void> run(quint64 generation);
    HttpRequest nextRequest() const;

    HttpTransport &m_transport;
    Processor m_process;
    QString m_since;
    bool m_running = false;
    quint64 m_generation = 0;
    RequestScope m_scope;
};

} // namespace ostrel::matrix
