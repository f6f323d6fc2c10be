#pragma once

// The real program as a child process in a profile of its own: its own
// home (database, settings, one-copy guard), its own D-Bus session and
// unlocked secret store, on the test's display. Its window is driven and
// read through the probe linked into it (support/window_probe.cpp).

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace ostrel::testing {

class ProgramWindow
{
public:
    ProgramWindow() = default;
    ~ProgramWindow() { stop(); }
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    // Starts `program` with `arguments` in the profile kept under `home`
    // (made when missing; a second start over it is a restart). Bounded.
    bool start(const QString &program, const QString &home, const QStringList &arguments = {})
    {
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_probePath = runtime + QStringLiteral("/probe");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("OSTREL_WINDOW_PROBE"), m_probePath);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // The keyring must be unlocked before the program asks it for a secret.
        m_process.start(QStringLiteral("dbus-run-session"),
                        QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("echo -n ostrel | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec \"$@\""),
                                    QStringLiteral("profile"), program}
                            + arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        m_program = QFileInfo(program).canonicalFilePath();
        return QTest::qWaitFor([this] { return connectProbe(); }, 60000);
    }

    // Ends the program as the desktop does at log-out, and waits for it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_socket.abort();
        if (const qint64 pid = programPid(); pid > 0)
            ::kill(pid_t(pid), SIGTERM);
        else
            m_process.terminate();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The program's own process (below the D-Bus session that runs it).
    qint64 programPid() const { return findProgram(m_process.processId()); }

    // CPU time the program has used, user and system, in milliseconds.
    qint64 cpuMilliseconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(programPid()));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        // The fields after the command's closing parenthesis; utime and stime
        // are the 14th and 15th of the whole line.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
    }

    QJsonObject request(const QJsonObject &request)
    {
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QDeadlineTimer deadline(30000);
        while (!m_socket.canReadLine()) {
            if (deadline.hasExpired() || m_socket.state() != QLocalSocket::ConnectedState)
                return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("the probe did not answer")}};
            m_socket.waitForReadyRead(100);
        }
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }

    // The shown items of that object name, each with the properties asked for.
    QList<QJsonObject> items(const QString &name, const QStringList &properties = {QStringLiteral("text")})
    {
        QList<QJsonObject> found;
        const QJsonObject answer = request({{QStringLiteral("op"), QStringLiteral("items")}, {QStringLiteral("name"), name},
                                            {QStringLiteral("properties"), QJsonArray::fromStringList(properties)}});
        for (const QJsonValue &item : answer.value(QStringLiteral("items")).toArray())
            found << item.toObject();
        return found;
    }

    bool shown(const QString &name) { return !items(name, {}).isEmpty(); }
    bool waitFor(const QString &name, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return shown(name); }, timeoutMs);
    }

    bool click(const QString &name) { return act({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("name"), name}}); }
    bool type(const QString &name, const QString &text)
    {
        return act({{QStringLiteral("op"), QStringLiteral("type")}, {QStringLiteral("name"), name}, {QStringLiteral("text"), text}});
    }
    bool key(const QString &key) { return act({{QStringLiteral("op"), QStringLiteral("key")}, {QStringLiteral("key"), key}}); }
    bool resize(int width, int height)
    {
        return act({{QStringLiteral("op"), QStringLiteral("resize")}, {QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
    }
    // With OSTREL_SCREENSHOT_DIR set, the window as NAME.png there.
    bool screenshot(const QString &name)
    {
        const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return true;
        QDir().mkpath(directory);
        return act({{QStringLiteral("op"), QStringLiteral("screenshot")}, {QStringLiteral("path"), directory + QLatin1Char('/') + name + QStringLiteral(".png")}});
    }

private:
    bool act(const QJsonObject &request)
    {
        const QJsonObject answer = this->request(request);
        if (!answer.value(QStringLiteral("ok")).toBool())
            qWarning("the window probe refused %s: %s", qPrintable(request.value(QStringLiteral("op")).toString()),
                     qPrintable(answer.value(QStringLiteral("error")).toString()));
        return answer.value(QStringLiteral("ok")).toBool();
    }

    bool connectProbe()
    {
        if (m_process.state() == QProcess::NotRunning)
            return false;
        m_socket.abort();
        m_socket.connectToServer(m_probePath);
        // Answered once a window is shown.
        return m_socket.waitForConnected(200) && request({{QStringLiteral("op"), QStringLiteral("items")}, {QStringLiteral("name"), QStringLiteral("-")}}).value(QStringLiteral("ok")).toBool();
    }

    qint64 findProgram(qint64 pid) const
    {
        if (pid <= 0)
            return -1;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == m_program)
            return pid;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (!children.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &child : children.readAll().split(' ')) {
            if (const qint64 found = findProgram(child.trimmed().toLongLong()); found > 0)
                return found;
        }
        return -1;
    }

    QProcess m_process;
    QLocalSocket m_socket;
    QString m_probePath;
    QString m_program;
};

} // namespace ostrel::testing
