#pragma once

// The stand-in service-node network (service_node_network/*.py), run as a
// child process for the length of a test case: seeds on PREFIX.2 to .4 and
// nine storage nodes after them, all on port 4443 over TLS with a CA made at
// start. Commands switch faults on and off (see the script's help).

#include "features/session/data/session_network_config.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace ostrel::session::test {

class ServiceNodeNetwork
{
public:
    ServiceNodeNetwork() = default;
    ~ServiceNodeNetwork() { stop(); }

    // Starts the network on 127.0.0.x, or on another 127.0.N.x block when
    // those addresses are taken (another run of the suite). Bounded.
    bool start()
    {
        QStringList prefixes{QStringLiteral("127.0.0")};
        for (int i = 0; i < 3; ++i)
            prefixes << QStringLiteral("127.0.%1").arg(QRandomGenerator::global()->bounded(1, 255));
        for (const QString &prefix : prefixes) {
            if (startOn(prefix))
                return true;
            stop();
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // the script ends at the end of its input
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Runs one command; the answer, or an object with "ok" false.
    QJsonObject command(const QString &line)
    {
        m_process.write(line.toUtf8() + '\n');
        const std::optional<QJsonObject> answer = readAnswer(15000);
        return answer.value_or(QJsonObject{{QStringLiteral("ok"), false}});
    }

    bool run(const QString &line) { return command(line).value(QStringLiteral("ok")).toBool(); }

    QStringList swarmOf(const QString &sessionId)
    {
        QStringList swarm;
        for (const QJsonValue &ip : command(QStringLiteral("swarm ") + sessionId).value(QStringLiteral("swarm")).toArray())
            swarm << ip.toString();
        return swarm;
    }

    SessionNetworkConfig config(std::chrono::milliseconds limit = std::chrono::seconds(5)) const
    {
        SessionNetworkConfig config;
        config.seedHosts = m_seeds;
        config.caBundlePath = m_caPath;
        config.lookupTimeout = limit;
        config.storageTimeout = limit;
        return config;
    }

    const QStringList &seeds() const { return m_seeds; }
    const QStringList &nodes() const { return m_nodes; }
    const QString &otherCaPath() const { return m_otherCaPath; }

private:
    bool startOn(const QString &prefix)
    {
        const QString script = QStringLiteral(OSTREL_SOURCE_DIR)
            + QStringLiteral("/tests/features/session/service_node_network/service_node_network.py");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {script, QStringLiteral("--dir"), m_dir.path(), QStringLiteral("--prefix"), prefix});
        const std::optional<QJsonObject> ready = readAnswer(30000);
        if (!ready || !ready->value(QStringLiteral("ready")).toBool())
            return false;
        m_caPath = ready->value(QStringLiteral("ca")).toString();
        m_otherCaPath = ready->value(QStringLiteral("other_ca")).toString();
        m_seeds = toStrings(ready->value(QStringLiteral("seeds")).toArray());
        m_nodes = toStrings(ready->value(QStringLiteral("nodes")).toArray());
        return true;
    }

    static QStringList toStrings(const QJsonArray &array)
    {
        QStringList strings;
        for (const QJsonValue &value : array)
            strings << value.toString();
        return strings;
    }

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

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_caPath;
    QString m_otherCaPath;
    QStringList m_seeds;
    QStringList m_nodes;
};

} // namespace ostrel::session::test
