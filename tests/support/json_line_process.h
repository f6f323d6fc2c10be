#pragma once

// A stand-in server written in Python, run as a child process for the length
// of a test case: it prints one JSON line when it is ready, then answers each
// command line with one JSON line, and ends at the end of its input.

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <optional>

namespace ostrel::testing {

class JsonLineProcess
{
public:
    JsonLineProcess() = default;
    ~JsonLineProcess() { stop(); }
    JsonLineProcess(const JsonLineProcess &) = delete;
    JsonLineProcess &operator=(const JsonLineProcess &) = delete;

    // Starts the script under OSTREL_SOURCE_DIR with `arguments`; its ready
    // line, or nothing when it printed none within the time limit.
    std::optional<QJsonObject> start(const QString &script, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        QStringList{QStringLiteral(OSTREL_SOURCE_DIR) + QLatin1Char('/') + script} + arguments);
        return readAnswer(30000);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Sends one command line; the answer, or an object with "ok" false.
    QJsonObject command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return readAnswer(15000).value_or(QJsonObject{{QStringLiteral("ok"), false}});
    }

private:
    std::optional<QJsonObject> readAnswer(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
        const QJsonDocument document = QJsonDocument::fromJson(m_process.readLine());
        return document.isObject() ? std::optional(document.object()) : std::nullopt;
    }

    QProcess m_process;
};

} // namespace ostrel::testing
