// The whole program's private memory with a large account, in one run: the
// real program (build/bin/ostrel) at its sign-in screen, then signed in to a
// generated account of the test homeserver (rooms with a few messages each),
// then started again over what that sign-in stored. Private memory is the
// "Anonymous" line of /proc/PID/smaps_rollup, read once it has settled.
// Prints both signed-in figures as ratios to the sign-in screen of the same
// run, and the largest anonymous mappings of each (the breakdown's top).
// Goals: after sign-in, memory above the sign-in screen at most ~105 MB
// (ratio printed beside it); after a restart, at most 108 MB in all.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_program_memory [--rooms N] [--short]
// --short (a handful of rooms, short settling) proves it runs; the test
// "program_memory_short" runs it so.

#include "generated_account.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace ostrel;

namespace {

constexpr int kSkipped = 77;

struct Settings
{
    QUrl homeserver;
    int rooms = 300;
    int messagesPerRoom = 5;
    int settleMs = 4000;
    int maxWaitMs = 120000;
};

qint64 rollupKb(qint64 pid, const QByteArray &field)
{
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The largest anonymous mappings by resident size: the heap, malloc's
// thread arenas and the big blocks that other allocators map themselves.
QStringList largestAnonymousMappings(qint64 pid, int count)
{
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    struct Mapping
    {
        QByteArray name;
        qint64 sizeKb = 0;
        qint64 anonymousKb = 0;
    };
    QList<Mapping> mappings;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.at(0).contains('-') && !line.endsWith(" kB")) {
            const QList<QByteArray> range = fields.at(0).split('-');
            const qint64 size = (range.at(1).toULongLong(nullptr, 16) - range.at(0).toULongLong(nullptr, 16)) / 1024;
            mappings.append({fields.size() > 5 ? fields.at(5) : QByteArray("[anonymous]"), size, 0});
        } else if (!mappings.isEmpty() && line.startsWith("Anonymous:")) {
            mappings.last().anonymousKb = fields.value(1).toLongLong();
        }
    }
    std::sort(mappings.begin(), mappings.end(), [](const Mapping &a, const Mapping &b) { return a.anonymousKb > b.anonymousKb; });
    QStringList lines;
    for (const Mapping &mapping : mappings.mid(0, count)) {
        const char *kind = mapping.name == "[heap]"              ? "main heap"
            : mapping.name != "[anonymous]"                      ? "written pages of a file mapping"
            : mapping.sizeKb == 65536 || mapping.sizeKb == 131072 ? "malloc thread arena"
                                                                  : "anonymous block";
        lines << QStringLiteral("    %1 MB  %2 (%3, %4 MB mapped)")
                     .arg(mapping.anonymousKb / 1024.0, 6, 'f', 1)
                     .arg(QString::fromUtf8(mapping.name), QString::fromLatin1(kind))
                     .arg(mapping.sizeKb / 1024.0, 0, 'f', 1);
    }
    return lines;
}

struct Figure
{
    double anonymousMb = 0;
    QStringList breakdown;
};

// Starts the program, waits until its private memory has settled (no change
// of more than 1 MB over the settling time), reads it and ends the program.
Figure measureProgram(const Settings &settings, const char *label)
{
    QProcess program;
    program.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/ostrel"));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start();
    if (!program.waitForStarted())
        qFatal("the program did not start");
    QElapsedTimer clock;
    clock.start();
    qint64 settledFrom = 0;
    qint64 last = -1;
    while (clock.elapsed() < settings.maxWaitMs) {
        QThread::msleep(250);
        const qint64 now = rollupKb(program.processId(), "Anonymous");
        if (last < 0 || std::abs(now - last) > 1024) {
            last = now;
            settledFrom = clock.elapsed();
        } else if (clock.elapsed() - settledFrom >= settings.settleMs && clock.elapsed() > 2000) {
            break;
        }
    }
    Figure figure{rollupKb(program.processId(), "Anonymous") / 1024.0, largestAnonymousMappings(program.processId(), 6)};
    std::printf("%s: %.1f MB private (settled after %.1f s)\n", label, figure.anonymousMb, settledFrom / 1000.0);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
    return figure;
}

// A home of the run's own, for this program and the one it starts: their
// database, stores and single-instance lock are apart from any other run's.
void usePrivateHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toUtf8());
}

void printBreakdown(const Figure &figure)
{
    for (const QString &line : figure.breakdown)
        std::printf("%s\n", qPrintable(line));
}

} // namespace

int main(int argc, char *argv[])
{
    const QTemporaryDir home;
    usePrivateHome(home);
    QCoreApplication app(argc, argv);
    // The program's own names, so that its database is the one written here.
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veyra"));
    QCommandLineParser parser;
    const QCommandLineOption rooms(QStringLiteral("rooms"), QStringLiteral("Rooms of the generated account."), QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption brief(QStringLiteral("short"), QStringLiteral("A few rooms and a short settling time."));
    parser.addOptions({rooms, brief});
    parser.process(app);

    Settings settings;
    settings.homeserver = QUrl(qEnvironmentVariable("OSTREL_TEST_HOMESERVER"));
    if (settings.homeserver.isEmpty()) {
        std::printf("skipped: OSTREL_TEST_HOMESERVER is not set (start the test homeserver first)\n");
        return kSkipped;
    }
    settings.rooms = parser.value(rooms).toInt();
    if (parser.isSet(brief)) {
        settings.rooms = 5;
        settings.messagesPerRoom = 2;
        settings.settleMs = 1500;
        settings.maxWaitMs = 20000;
    }

    const Figure signInScreen = measureProgram(settings, "sign-in screen");
    QElapsedTimer generation;
    generation.start();
    const bench::GeneratedAccount account = bench::generateAccount(settings.homeserver, settings.rooms, settings.messagesPerRoom);
    std::printf("generated %s: %d rooms of %d messages in %.1f s\n", qPrintable(account.userId), settings.rooms,
                settings.messagesPerRoom, generation.elapsed() / 1000.0);
    bench::storeAccount(appDatabaseLocator(), settings.homeserver, account);
    const Figure signedIn = measureProgram(settings, "after sign-in");
    printBreakdown(signedIn);
    const Figure restarted = measureProgram(settings, "after a restart");
    printBreakdown(restarted);

    const double above = signedIn.anonymousMb - signInScreen.anonymousMb;
    std::printf("%d rooms: after sign-in %.2fx the sign-in screen (%.1f MB above it; goal at most 105 MB above)\n",
                settings.rooms, signedIn.anonymousMb / signInScreen.anonymousMb, above);
    std::printf("%d rooms: after a restart %.2fx the sign-in screen (%.1f MB; goal at most 108 MB)\n", settings.rooms,
                restarted.anonymousMb / signInScreen.anonymousMb, restarted.anonymousMb);
    return 0;
}
