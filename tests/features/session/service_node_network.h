#pragma once

// The stand-in service-node network (service_node_network/*.py), run as a
// child process for the length of a test case: seeds on PREFIX.2 to .4 (port
// 4443) and nine storage nodes after them, each on a port of its own, over
// TLS with a CA made at start. Commands switch faults on and off (see the
// script's help).

#include "features/session/data/service_node.h"
#include "features/session/data/session_keypair.h"
#include "features/session/data/session_network_config.h"
#include "support/json_line_process.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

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

    // Starts the network on the one block a program built for it knows,
    // writing its CA into `directory` (see tests/CMakeLists.txt).
    bool startAt(const QString &prefix, const QString &directory) { return startOn(prefix, directory); }

    void stop() { m_process.stop(); }

    // Runs one command; the answer, or an object with "ok" false.
    QJsonObject command(const QString &line) { return m_process.command(line.toUtf8()); }

    bool run(const QString &line) { return command(line).value(QStringLiteral("ok")).toBool(); }

    // Puts an envelope into the swarm of `sessionId`, as a send would.
    bool inject(const QString &sessionId, const QByteArray &envelope)
    {
        QTemporaryFile file;
        if (!file.open())
            return false;
        file.write(envelope.toBase64());
        file.flush();
        return run(QStringLiteral("inject %1 %2").arg(sessionId, file.fileName()));
    }

    // The mailbox of `identity` may be read with its own key alone (without
    // this, the first key that reads a mailbox owns it).
    bool own(const SessionKeypair &identity)
    {
        return run(QStringLiteral("owner %1 %2").arg(identity.sessionId(),
                                                     SessionKeypair::bytesToHex(identity.ed25519PublicKeyBytes())));
    }

    // Lets `age` pass for every stored item, as if the network had kept them
    // that long (until the next "reset").
    bool age(std::chrono::milliseconds age) { return run(QStringLiteral("age %1").arg(age.count())); }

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

    // A storage node as the node list names it.
    ServiceNode node(const QString &ip) const { return ServiceNode{ip, m_ports.value(ip)}; }

    const QStringList &seeds() const { return m_seeds; }
    const QStringList &nodes() const { return m_nodes; }
    const QString &otherCaPath() const { return m_otherCaPath; }

private:
    bool startOn(const QString &prefix, const QString &directory = {})
    {
        const std::optional<QJsonObject> ready
            = m_process.start(QStringLiteral("tests/features/session/service_node_network/service_node_network.py"),
                              {QStringLiteral("--dir"), directory.isEmpty() ? m_dir.path() : directory,
                               QStringLiteral("--prefix"), prefix});
        if (!ready || !ready->value(QStringLiteral("ready")).toBool())
            return false;
        m_caPath = ready->value(QStringLiteral("ca")).toString();
        m_otherCaPath = ready->value(QStringLiteral("other_ca")).toString();
        m_seeds = toStrings(ready->value(QStringLiteral("seeds")).toArray());
        m_nodes = toStrings(ready->value(QStringLiteral("nodes")).toArray());
        const QJsonObject ports = ready->value(QStringLiteral("ports")).toObject();
        for (auto port = ports.begin(); port != ports.end(); ++port)
            m_ports.insert(port.key(), port.value().toInt());
        return true;
    }

    static QStringList toStrings(const QJsonArray &array)
    {
        QStringList strings;
        for (const QJsonValue &value : array)
            strings << value.toString();
        return strings;
    }

    QTemporaryDir m_dir;
    testing::JsonLineProcess m_process;
    QString m_caPath;
    QString m_otherCaPath;
    QStringList m_seeds;
    QStringList m_nodes;
    QHash<QString, int> m_ports;
};

} // namespace ostrel::session::test
