#pragma once

// The desktop's real notification server (dunst), started by the test on its
// own session bus and display (the build wraps every program that includes
// this file in scripts/private-session-bus and scripts/own-display), and a
// monitor of that bus that reads the Notify calls as the server receives
// them.

#include "matrix/matrix_test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace ostrel::testing {

// Both processes end with the object.
class ChildProcess
{
public:
    QProcess process;

    ~ChildProcess()
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(10000);
    }
};

class RealNotificationServer
{
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("dunst")); }

    // Starts the server with its packaged configuration; true once it holds
    // the name on the session bus.
    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Its own configuration folder, empty: the packaged one holds.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        m_server.process.setProcessEnvironment(environment);
        m_server.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.process.start(program(), {});
        return m_server.process.waitForStarted(30000) && matrix::test::waitUntil([] {
                   return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
               }, 30000);
    }

private:
    QTemporaryDir m_config;
    ChildProcess m_server;
};

class NotifyMonitor
{
public:
    // True once the monitor sees the calls on the bus.
    bool start()
    {
        m_monitor.process.start(QStringLiteral("dbus-monitor"),
                                {QStringLiteral("--session"),
                                 QStringLiteral("type=method_call,interface=org.freedesktop.Notifications,member=Notify")});
        return m_monitor.process.waitForStarted(30000)
               && matrix::test::waitUntil([this] { return read().contains(QLatin1String("member=NameLost")); }, 30000);
    }

    // The body of each Notify call so far, as the server received it.
    QStringList bodies()
    {
        QStringList bodies;
        int strings = -1;
        static const QRegularExpression string(QStringLiteral("^   string \"(.*)\"$"));
        for (const QString &line : read().split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("method call")))
                strings = line.contains(QLatin1String("member=Notify")) ? 0 : -1;
            const QRegularExpressionMatch match = string.match(line);
            // app_name, app_icon, summary, body
            if (strings >= 0 && match.hasMatch() && ++strings == 4)
                bodies.append(match.captured(1));
        }
        return bodies;
    }

private:
    const QString &read()
    {
        m_output += QString::fromUtf8(m_monitor.process.readAllStandardOutput());
        return m_output;
    }

    ChildProcess m_monitor;
    QString m_output;
};

} // namespace ostrel::testing
