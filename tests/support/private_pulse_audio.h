#pragma once

// A PulseAudio server of one test program, whose only source is a silent
// microphone: start() launches it and points this process's audio at it.
// The server takes a fixed name on the session bus, so programs that use one
// take turns (the ctest resource lock "pulseaudio").

#include "matrix/matrix_test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace ostrel::testing {

class PrivatePulseAudio
{
public:
    bool start()
    {
        const QString socket = m_dir.filePath(QStringLiteral("native"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("pulse")));
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
                        QStringLiteral("module-null-source source_name=silent_microphone channels=2 rate=44100"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
        if (!m_server.waitForStarted(30000) || !matrix::test::waitUntil([&] { return QFileInfo::exists(socket); }, 60000))
            return false;
        qputenv("PULSE_SERVER", "unix:" + socket.toUtf8());
        return true;
    }

    ~PrivatePulseAudio()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
        m_server.waitForFinished(10000);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
};

} // namespace ostrel::testing
