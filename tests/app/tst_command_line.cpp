// The program's command line where there is no display: --help and
// --version answer before the GUI would need one.

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// Runs the built program once per data row as a child process, and checks that it exits normally
// with code 0 and prints the expected start of its answer.
class CommandLineTest : public QObject
{
    Q_OBJECT

    // Runs the built program with `argument` and no display of any kind.
    static QProcess *runWithoutDisplay(QObject *parent, const QString &argument)
    {
        auto *process = new QProcess(parent);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Inherited values could give the child a display or platform, and the test would then
        // pass without proving anything.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        process->setProcessEnvironment(environment);
        process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel"), {argument});
        return process;
    }

private Q_SLOTS:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("answer");
        // Adjacent literals join into one string, so the version and its line end are compared
        // too.
        QTest::newRow("version") << "--version" << "Ostrel " OSTREL_VERSION "\n";
        QTest::newRow("help") << "--help" << "Usage: ";
        QTest::newRow("short help") << "-h" << "Usage: ";
    }

    void answersWithoutADisplay()
    {
        QFETCH(QString, argument);
        QFETCH(QString, answer);
        QProcess *process = runWithoutDisplay(this, argument);
        // False if the program could not be started or still runs after 20 seconds.
        QVERIFY(process->waitForFinished(20000));
        const QString output = QString::fromUtf8(process->readAllStandardOutput());
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(process->exitCode(), 0);
        QVERIFY2(output.startsWith(answer), qPrintable(output + QString::fromUtf8(process->readAllStandardError())));
        // Both help rows must also list this option.
        if (argument != QLatin1String("--version"))
            QVERIFY(output.contains(QStringLiteral("--screenshot <file>")));
    }
};

// Creates a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
