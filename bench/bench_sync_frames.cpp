// Frame times while a large sync arrives with the window open: the whole
// program's window (1280 wide, under Xvfb in the test set-up) on the room
// list of a restored account of the test homeserver with 100 rooms. Its
// client stops syncing, 20 messages are sent into each room, and the client
// syncs again: the frames drawn from then on until that one sync of 2,000
// events has been read, stored and shown (at least as many as the quiet
// ones), against frames of the same window just before, with nothing
// arriving. Every frame is asked for at once, so each frame time is what
// the program kept the window waiting. Three rounds, each quiet frames then
// a sync's. Figure: the longest frame of all the syncs as a ratio to the
// longest of all the quiet frames (the 95th percentiles' ratio printed beside
// it). Goal: at most 3.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_sync_frames

#include "features/accounts/presentation/providers/account_providers.h"

#include "bench_report.h"
#include "frame_timing.h"
#include "generated_account.h"
#include "program_start.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSet>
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

using bench::longest;
using bench::percentile;

constexpr int kRooms = 100;
constexpr int kMessagesPerRoom = 20;
constexpr int kFrames = 240;
constexpr int kRounds = 3;

// The times of frames in a row, each asked for as the one before is shown,
// from just after `begin` until at least `count` are drawn and `done` holds.
template<typename Begin, typename Done>
std::vector<double> frameTimes(QQuickWindow *window, int count, Begin begin, Done done)
{
    std::vector<double> times;
    QElapsedTimer sinceFrame;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        times.push_back(double(sinceFrame.nsecsElapsed()) / 1e6);
        sinceFrame.restart();
        window->update();
    });
    begin();
    sinceFrame.start();
    window->update();
    if (!QTest::qWaitFor([&] { return int(times.size()) >= count && done(); }, 300000)) {
        std::fprintf(stderr, "bench_sync_frames: %zu frames drawn, and what they waited for did not come\n", times.size());
        std::exit(1);
    }
    return times;
}

// Sends `perRoom` messages into each of the account's rooms, as the
// `round`-th burst (each of its own transaction ids: the server answers a
// repeated one with the event it made before).
void sendIntoEveryRoom(const QUrl &homeserver, const bench::GeneratedAccount &account, const QStringList &roomIds, int perRoom, int round)
{
    bench::Homeserver server(homeserver);
    server.setToken(account.accessToken);
    QStringList paths;
    QList<QJsonObject> bodies;
    for (const QString &roomId : roomIds) {
        const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
        for (int n = 0; n < perRoom; ++n) {
            paths << QStringLiteral("rooms/%1/send/m.room.message/burst%2-%3").arg(encoded, QString::number(round), QString::number(n));
            bodies << QJsonObject{{"msgtype", "m.text"}, {"body", QStringLiteral("Burst message %1 about the release and the garden").arg(n)}};
        }
    }
    server.callAll("PUT", paths, bodies);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication application(argc, argv);
    const QUrl homeserver = bench::testHomeserverOrSkip();
    QTemporaryDir dir;
    const QString databasePath = dir.filePath(QStringLiteral("restored.sqlite"));
    const bench::GeneratedAccount account = bench::generateAccount(homeserver, kRooms, 1);
    bench::storeAccount([databasePath] { return databasePath; }, homeserver, account);
    const QStringList roomIds = bench::joinedRooms(homeserver, account);
    bench::requireCount("bench_sync_frames: rooms of the account", roomIds.size(), kRooms);

    const std::unique_ptr<AppDriver> app = bench::startProgram(databasePath, kRooms, "bench_sync_frames");
    const std::shared_ptr<matrix::MatrixClient> client = app->container().read(activeMatrixClientProvider);
    QTest::qWait(2000); // the first sync's own work done

    // Alternating rounds: quiet frames, then the frames of a sync of 20 new
    // messages in every room.
    const int frames = bench::shortMode() ? 30 : kFrames;
    std::vector<double> quiet;
    std::vector<double> syncing;
    double worstRatio = 0;
    for (int round = 0; round < (bench::shortMode() ? 1 : kRounds); ++round) {
        client->stopSync();
        sendIntoEveryRoom(homeserver, account, roomIds, bench::shortMode() ? 2 : kMessagesPerRoom, round);
        QTest::qWait(1000);
        const std::vector<double> quietRound = frameTimes(app->window(), frames, [] {}, [] { return true; });
        QSet<QString> updatedRooms;
        int events = 0;
        QObject context;
        QObject::connect(client.get(), &matrix::MatrixClient::syncProcessed, &context, [&](const matrix::SyncResponse &response) {
            for (const matrix::JoinedRoomUpdate &room : response.joined) {
                updatedRooms.insert(room.roomId);
                events += int(room.timeline.size());
            }
        });
        // Frames until the whole sync has arrived, however long it takes: a
        // busy machine may need more than the quiet frames' number for it.
        const std::vector<double> syncingRound = frameTimes(app->window(), frames, [&] { client->startSync(); },
                                                            [&] { return updatedRooms.size() == kRooms; });
        bench::requireCount("bench_sync_frames: rooms updated by the sync while measured", updatedRooms.size(), kRooms);
        std::printf("round %d: quiet: %zu frames, p95 %.1f ms, longest %.1f ms; while a sync of %d events in %d rooms arrives: %zu frames, "
                    "p95 %.1f ms, longest %.1f ms\n",
                    round, quietRound.size(), percentile(quietRound, 95), longest(quietRound), events, int(updatedRooms.size()),
                    syncingRound.size(), percentile(syncingRound, 95), longest(syncingRound));
        worstRatio = std::max(worstRatio, longest(syncingRound) / longest(quietRound));
        quiet.insert(quiet.end(), quietRound.begin(), quietRound.end());
        syncing.insert(syncing.end(), syncingRound.begin(), syncingRound.end());
        QTest::qWait(500);
    }

    std::printf("all rounds: longest while syncing %.1f ms, longest quiet %.1f ms: ratio %.2f (goal: at most 3); p95: %.2f; "
                "worst round's ratio %.2f\n",
                longest(syncing), longest(quiet), longest(syncing) / longest(quiet), percentile(syncing, 95) / percentile(quiet, 95),
                worstRatio);
    bench::reportAtMost("frames during a large sync: longest of all rounds / quiet window's longest", longest(syncing) / longest(quiet), 3,
                        "at most 3");
    return 0;
}
