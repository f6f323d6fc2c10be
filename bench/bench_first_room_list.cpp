// The program's start with a restored account: from creating the root view
// over a database that holds a signed-in account of the test homeserver (a
// generated account of 50 rooms, signed in once before the samples, so that
// each start restores its client from what that run stored) to the first
// frame of the room list with every room in it. Against the start to the
// first frame of the sign-in screen over an empty database, in the same run.
// Each start is a fresh provider container and root view in this process, as
// the program's own start builds them; the two kinds alternate, and each
// figure is the median of its starts. Goal: at most 3.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_first_room_list

#include "bench_report.h"
#include "generated_account.h"
#include "program_start.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using ostrel::testing::AppDriver;

namespace {

constexpr int kRooms = 50;
constexpr int kStarts = 9;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Milliseconds from creating the root view over `databasePath` to the first
// frame drawn once `shown` holds, to a frame's precision.
template<typename Shown>
double startUntilShown(const QString &databasePath, Shown shown, const char *what)
{
    QElapsedTimer timer;
    timer.start();
    AppDriver app(databasePath);
    double at = -1;
    QObject context;
    QObject::connect(app.window(), &QQuickWindow::frameSwapped, &context, [&] {
        if (at < 0 && shown(app))
            at = double(timer.nsecsElapsed()) / 1e6;
    });
    // Frames keep coming, so that the first one after the screen shows is
    // not left waiting for the scene to change again.
    if (!QTest::qWaitFor([&] {
            app.window()->update();
            return at >= 0;
        }, 120000)) {
        std::fprintf(stderr, "bench_first_room_list: %s never shown\n", what);
        std::exit(1);
    }
    return at;
}

double restoredStart(const QString &databasePath)
{
    return startUntilShown(databasePath, [](AppDriver &app) { return bench::roomsListed(app) >= kRooms; }, "the room list");
}

double signInStart(const QString &databasePath)
{
    QFile::remove(databasePath);
    return startUntilShown(databasePath, [](AppDriver &app) { return app.item(QStringLiteral("homeserverPickerScreen")) != nullptr; },
                           "the sign-in screen");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication application(argc, argv);
    const QUrl homeserver = bench::testHomeserverOrSkip();
    QTemporaryDir dir;
    const QString restoredPath = dir.filePath(QStringLiteral("restored.sqlite"));
    const QString emptyPath = dir.filePath(QStringLiteral("empty.sqlite"));
    const int messages = bench::shortMode() ? 1 : 3;
    const bench::GeneratedAccount account = bench::generateAccount(homeserver, kRooms, messages);
    bench::storeAccount([restoredPath] { return restoredPath; }, homeserver, account);

    // The first start syncs the account from the server and stores it; the
    // first of each kind also pays for the engine's and the font's first use.
    restoredStart(restoredPath);
    signInStart(emptyPath);
    std::vector<double> restored;
    std::vector<double> signIn;
    for (int n = 0; n < bench::samples(kStarts); ++n) {
        restored.push_back(restoredStart(restoredPath));
        signIn.push_back(signInStart(emptyPath));
    }
    {
        const std::unique_ptr<AppDriver> app = bench::startProgram(restoredPath, kRooms, "bench_first_room_list");
        bench::requireCount("bench_first_room_list: rooms listed", bench::roomsListed(*app), kRooms);
    }
    const double program = median(restored);
    const double bare = median(signIn);
    std::printf("start to the room list (%d rooms, restored): %.1f ms; start to the sign-in screen: %.1f ms (medians of %zu)\n",
                kRooms, program, bare, restored.size());
    std::printf("ratio: %.2f (goal: at most 3)\n", program / bare);
    bench::reportAtMost("start to first room-list frame (restored) / to sign-in screen", program / bare, 3, "at most 3");
    return 0;
}
