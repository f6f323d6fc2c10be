#pragma once

// A reference Matrix client for the interop tests: the Node.js driver in
// tests/interop/reference (installed by scripts/setup-interop) in a process of
// its own, spoken to in line-delimited JSON. Every request gets one reply or
// fails with the driver's error; a reply that does not come in time, or a
// driver that dies, fails it too, with the last lines the driver logged.
// Set OSTREL_REFERENCE_LOG=1 to see everything the driver logs.

#include "matrix/matrix_test_support.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPromise>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <stdexcept>

namespace ostrel::interop::test {

class ReferenceClientError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ReferenceClient : public QObject
{
public:
    using Match = std::function<bool(const QJsonObject &)>;

    // A request without a "timeoutMs" of its own gets this long for its reply;
    // one with it, that long and some slack, so the driver's own time-out wins.
    static constexpr std::chrono::milliseconds defaultTimeout{30000};
    static constexpr std::chrono::milliseconds slack{10000};

    // `name` tells this client's errors and log lines from the others'.
    explicit ReferenceClient(QString name)
        : m_name(std::move(name))
    {
        const QString directory = QStringLiteral(OSTREL_SOURCE_DIR "/tests/interop/reference");
        if (!QFileInfo(directory + QStringLiteral("/node_modules")).isDir()) {
            m_gone = QStringLiteral("the reference client is not installed: run scripts/setup-interop");
            return;
        }
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &ReferenceClient::readMessages);
        connect(&m_process, &QProcess::readyReadStandardError, this, &ReferenceClient::readLog);
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                stopped(QStringLiteral("could not run node: %1").arg(m_process.errorString()));
        });
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            readMessages();
            readLog();
            stopped(status == QProcess::CrashExit ? QStringLiteral("the driver crashed")
                                                  : QStringLiteral("the driver exited with code %1").arg(code));
        });
        m_process.setWorkingDirectory(directory);
        m_process.start(QStringLiteral("node"), {QStringLiteral("driver.mjs")});
    }

    // Closes the driver's input, on which it stops its client and exits;
    // kills it when it does not in time.
    ~ReferenceClient() override
    {
        disconnect(&m_process, nullptr, this, nullptr);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
        stopped(QStringLiteral("the client was destroyed"));
    }

    const QString &name() const { return m_name; }
    qint64 processId() const { return m_process.processId(); }

    // Sends {"cmd": ..., ...arguments} and returns the reply.
    QCoro::Task<QJsonObject> call(QJsonObject request)
    {
        const QString cmd = request.value(QStringLiteral("cmd")).toString();
        const qint64 id = ++m_lastId;
        request.insert(QStringLiteral("id"), id);
        const auto ownTimeout = std::chrono::milliseconds(request.value(QStringLiteral("timeoutMs")).toInteger());
        const auto timeout = std::max(defaultTimeout, ownTimeout + slack);
        QFuture<QJsonObject> reply = expect(
            [id](const QJsonObject &message) { return message.value(QStringLiteral("id")).toInteger(-1) == id; },
            timeout, QStringLiteral("reply to %1").arg(cmd));
        if (m_gone.isEmpty())
            m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        co_return checked(cmd, co_await reply);
    }

    QCoro::Task<QJsonObject> call(const QString &cmd, QJsonObject arguments = {})
    {
        arguments.insert(QStringLiteral("cmd"), cmd);
        return call(std::move(arguments));
    }

    // Every notice so far, oldest first.
    const QList<QJsonObject> &notices() const { return m_notices; }

    // The first notice, already come or yet to come, that `match` accepts.
    QCoro::Task<QJsonObject> waitForNotice(Match match, std::chrono::milliseconds timeout = defaultTimeout)
    {
        for (const QJsonObject &notice : std::as_const(m_notices)) {
            if (match(notice))
                co_return notice;
        }
        QFuture<QJsonObject> notice = expect(
            [match](const QJsonObject &message) { return message.contains(QStringLiteral("event")) && match(message); },
            timeout, QStringLiteral("notice"));
        co_return checked(QStringLiteral("waitForNotice"), co_await notice);
    }

private:
    static constexpr int logTailLines = 40;

    struct Waiter
    {
        Match match;
        QPromise<QJsonObject> promise;
    };

    QString m_name;
    // Why the driver answers no more; empty while it runs.
    QString m_gone;
    QProcess m_process;
    QByteArray m_partialLine;
    QStringList m_logTail;
    QList<QJsonObject> m_notices;
    std::map<int, Waiter> m_waiters;
    int m_lastWaiter = 0;
    qint64 m_lastId = 0;

    static QJsonObject failure(const QString &error)
    {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    }

    // A future for the first message `match` accepts, or for a failure.
    QFuture<QJsonObject> expect(Match match, std::chrono::milliseconds timeout, const QString &what)
    {
        const int key = ++m_lastWaiter;
        Waiter &waiter = m_waiters[key];
        waiter.match = std::move(match);
        waiter.promise.start();
        QFuture<QJsonObject> future = waiter.promise.future();
        if (!m_gone.isEmpty()) {
            settle(key, failure(m_gone));
            return future;
        }
        QTimer::singleShot(timeout, this, [this, key, what, timeout] {
            settle(key, failure(QStringLiteral("no %1 within %2 ms").arg(what).arg(timeout.count())));
        });
        return future;
    }

    void settle(int key, const QJsonObject &result)
    {
        auto it = m_waiters.find(key);
        if (it == m_waiters.end())
            return;
        it->second.promise.addResult(result);
        it->second.promise.finish();
        m_waiters.erase(it);
    }

    void stopped(const QString &why)
    {
        if (m_gone.isEmpty())
            m_gone = why;
        while (!m_waiters.empty())
            settle(m_waiters.begin()->first, failure(m_gone));
    }

    QJsonObject checked(const QString &cmd, const QJsonObject &result) const
    {
        if (result.value(QStringLiteral("ok")) == QJsonValue(false)) {
            throw ReferenceClientError(QStringLiteral("reference client %1, %2: %3\nits last log lines:\n%4")
                                           .arg(m_name, cmd, result.value(QStringLiteral("error")).toString(),
                                                m_logTail.join(QLatin1Char('\n')))
                                           .toStdString());
        }
        return result;
    }

    void readMessages()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            const QJsonObject message = QJsonDocument::fromJson(line).object();
            if (message.isEmpty()) {
                remember(QStringLiteral("(not a protocol line) ") + QString::fromUtf8(line));
                continue;
            }
            if (message.contains(QStringLiteral("event")))
                m_notices.append(message);
            QList<int> matched;
            for (const auto &[key, waiter] : m_waiters) {
                if (waiter.match(message))
                    matched.append(key);
            }
            for (int key : matched)
                settle(key, message);
        }
    }

    void readLog()
    {
        m_partialLine += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_partialLine.indexOf('\n')) >= 0) {
            remember(QString::fromUtf8(m_partialLine.left(end)));
            m_partialLine.remove(0, end + 1);
        }
    }

    void remember(const QString &line)
    {
        if (qEnvironmentVariableIsSet("OSTREL_REFERENCE_LOG"))
            qDebug().noquote() << m_name << line;
        m_logTail.append(line);
        if (m_logTail.size() > logTailLines)
            m_logTail.removeFirst();
    }
};

// Runs the call to its end in a nested event loop. Its failure is logged in
// full before it propagates, as Qt Test reports an escaping exception without
// its message.
inline QJsonObject run(ReferenceClient &client, const QString &cmd, QJsonObject arguments = {})
{
    try {
        return ostrel::matrix::test::await(client.call(cmd, std::move(arguments)));
    } catch (const ReferenceClientError &error) {
        qWarning().noquote() << error.what();
        throw;
    }
}

} // namespace ostrel::interop::test
