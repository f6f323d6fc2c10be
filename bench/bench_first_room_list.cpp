// The real program's cold start with a restored account: from starting
// build/bin/ostrel, a process of its own, over a home whose database holds
// a signed-in account of the test homeserver (a generated account of 50
// rooms, signed in by a first start before the samples, so that each start
// restores its client from what that start stored) to the first frame of
// its room list with every room in it. Against the cold start of a bare
// Qt Quick program (bare_room_list) in the same style and window size to
// its first frame of a list of the same 50 rooms, read from a file, in the
// same run. Both frames are seen by the same probe, loaded into each
// process (first_frame_probe); the two kinds alternate, and each figure is
// the median of its starts. Goal: at most 3.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_first_room_list

#include "bench_report.h"
#include "frame_timing.h"
#include "generated_account.h"
#include "program_start.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

constexpr int kRooms = 50;
constexpr int kStarts = 9;
constexpr int kMessages = 3;

// Milliseconds from starting `program` to the first frame of its room list
// with every room; the program ends `lingerMs` after it.
double coldStart(const QString &program, const QStringList &arguments, int lingerMs = 0)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(OSTREL_FIRST_FRAME_PROBE));
    environment.insert(QStringLiteral("OSTREL_PROBE_ROOMS"), QString::number(kRooms));
    environment.insert(QStringLiteral("OSTREL_PROBE_LINGER_MS"), QString::number(lingerMs));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    process.start(program, arguments);
    qint64 frameAt = -1;
    const bool shown = bench::spinUntil([&] {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("first room-list frame "))
                frameAt = line.mid(22).toLongLong();
        }
        return frameAt >= 0 || process.state() == QProcess::NotRunning;
    }, 120000);
    if (!shown || frameAt < 0) {
        std::fprintf(stderr, "bench_first_room_list: %s never showed its %d rooms\n", qPrintable(program), kRooms);
        std::exit(1);
    }
    if (!process.waitForFinished(30000 + lingerMs)) {
        process.kill();
        process.waitForFinished();
    }
    return double(frameAt - std::chrono::nanoseconds(started).count()) / 1e6;
}

// The rooms as the bare program lists them, in a file of `dir`.
QString roomsFile(const QTemporaryDir &dir)
{
    QJsonArray rooms;
    for (int room = 0; room < kRooms; ++room)
        rooms.append(QJsonObject{{"name", QStringLiteral("Room %1").arg(room)},
                                 {"preview", QStringLiteral("Message %1 about the release and the coffee machine").arg(kMessages - 1)}});
    const QString path = dir.filePath(QStringLiteral("rooms.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(rooms).toJson()) < 0)
        qFatal("bench_first_room_list: the rooms' file was not written");
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // The program's own names, so that its database is the one written here.
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veyra"));
    const QUrl homeserver = bench::testHomeserverOrSkip();
    const QTemporaryDir home;
    bench::usePrivateHome(home);
    const bench::GeneratedAccount account = bench::generateAccount(homeserver, kRooms, kMessages);
    bench::storeAccount(appDatabaseLocator(), homeserver, account);
    const QString program = QStringLiteral(OSTREL_PROGRAM);
    const QString bare = QStringLiteral(OSTREL_BARE_ROOM_LIST);
    const QStringList bareArguments{roomsFile(home)};

    // The first start syncs the account from the server and stores it (given
    // time to); the first of each kind also fills the system's caches.
    coldStart(program, {}, 5000);
    coldStart(bare, bareArguments);
    std::vector<double> restored;
    std::vector<double> bareStarts;
    for (int n = 0; n < bench::samples(kStarts); ++n) {
        restored.push_back(coldStart(program, {}));
        bareStarts.push_back(coldStart(bare, bareArguments));
    }
    const double programMs = bench::percentile(restored, 50);
    const double bareMs = bench::percentile(bareStarts, 50);
    std::printf("cold start to the room list's first frame with its %d rooms (restored): %.1f ms; bare Qt Quick program to the same list: %.1f ms "
                "(medians of %zu)\n",
                kRooms, programMs, bareMs, restored.size());
    std::printf("ratio: %.2f (goal: at most 3)\n", programMs / bareMs);
    bench::reportAtMost("cold start to first room-list frame (restored, 50 rooms) / bare Qt Quick program's same list", programMs / bareMs, 3,
                        "at most 3");
    return 0;
}
