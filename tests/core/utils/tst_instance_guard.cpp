// One run of the program per profile: the lock, the request to come forward,
// a crashed run's lock, and the program's own second start.

#include "core/utils/instance_guard.h"
#include "support/file_mode.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::testing::fileMode;

class InstanceGuardTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

    QString profile() const { return m_home.filePath(QStringLiteral("data/Veyra/Ostrel")); }

    // The program, run over the profile in m_home.
    std::unique_ptr<QProcess> startProgram(const QStringList &arguments = {}, const QString &workingDirectory = {})
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::MergedChannels);
        if (!workingDirectory.isEmpty())
            program->setWorkingDirectory(workingDirectory);
        program->start(QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel"), arguments);
        return program;
    }

private Q_SLOTS:
    void oneRunPerProfileAndALaterOneAsksTheFirstForward()
    {
        auto first = std::make_unique<InstanceGuard>(profile());
        QVERIFY(first->acquire());
        QCOMPARE(fileMode(profile()), 0700);
        QSignalSpy asked(first.get(), &InstanceGuard::activationRequested);

        InstanceGuard later(profile());
        QVERIFY(!later.acquire());
        QVERIFY(later.notifyRunningInstance());
        QVERIFY(asked.wait(5000));

        InstanceGuard otherProfile(m_home.filePath(QStringLiteral("other")));
        QVERIFY(otherProfile.acquire());

        first.reset();
        InstanceGuard next(profile());
        QVERIFY(next.acquire());
    }

    void theProgramStopsAtASecondStart()
    {
        InstanceGuard running(profile());
        QVERIFY(running.acquire());
        QSignalSpy asked(&running, &InstanceGuard::activationRequested);

        auto second = startProgram();
        QVERIFY(second->waitForFinished(30000));
        const QByteArray output = second->readAll();
        QVERIFY2(output.contains("Ostrel is already running"), output.constData());
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE(asked.count(), 1);
    }

    // A later start hands over a message; one beyond the bound is dropped
    // as incomplete while the running one goes on.
    void messagesAreHandedOverWithinTheirBound()
    {
        InstanceGuard running(profile());
        QVERIFY(running.acquire());
        QSignalSpy asked(&running, &InstanceGuard::activationRequested);
        QVERIFY(InstanceGuard(profile()).notifyRunningInstance("share this"));
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.takeFirst(), (QVariantList{QByteArray("share this"), true}));

        // As a peer that says more than the bound and goes on writing.
        QLocalSocket peer;
        peer.connectToServer(profile() + QStringLiteral("/instance.socket"));
        QVERIFY(peer.waitForConnected(5000));
        peer.write(QByteArray("\x00\xa0\x00\x00", 4) + QByteArray(64 * 1024, 'x'));
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.takeFirst(), (QVariantList{QByteArray(), false}));

        // One cut short.
        QLocalSocket cut;
        cut.connectToServer(profile() + QStringLiteral("/instance.socket"));
        QVERIFY(cut.waitForConnected(5000));
        cut.write(QByteArray("\x00\x00\x00\x10", 4) + "short");
        QVERIFY(cut.waitForBytesWritten(5000));
        cut.disconnectFromServer();
        QVERIFY(asked.wait(5000));
        QCOMPARE(asked.takeFirst(), (QVariantList{QByteArray(), false}));
    }

    // `ostrel FILE` while a run holds the profile: the running one is given
    // the file's absolute path.
    void aSecondStartHandsOverItsFiles()
    {
        InstanceGuard running(profile());
        QVERIFY(running.acquire());
        QSignalSpy asked(&running, &InstanceGuard::activationRequested);
        auto second = startProgram({QStringLiteral("notes.txt"), QStringLiteral("--share-text"), QStringLiteral("hi")}, m_home.path());
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE(asked.size(), 1);
        const QByteArray message = asked.first().first().toByteArray();
        QVERIFY2(message.contains(QDir(m_home.path()).filePath(QStringLiteral("notes.txt")).toUtf8()), message.constData());
        QVERIFY2(message.contains("\"text\":\"hi\""), message.constData());
    }

    void aCrashedRunsLockIsTakenOver()
    {
        auto crashing = startProgram();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(profile() + QStringLiteral("/instance.lock")), 30000);
        crashing->kill();
        QVERIFY(crashing->waitForFinished(10000));

        InstanceGuard next(profile());
        QVERIFY(next.acquire());
        // Its socket, left behind, was replaced.
        QSignalSpy asked(&next, &InstanceGuard::activationRequested);
        QVERIFY(InstanceGuard(profile()).notifyRunningInstance());
        QVERIFY(asked.wait(5000));
    }
};

QTEST_GUILESS_MAIN(InstanceGuardTest)
#include "tst_instance_guard.moc"
