// What an idle Session identity costs the whole program, in one run: the
// real program built for the stand-in service-node network, first with no
// identity (its sign-in page), then signed in to one identity that nobody
// writes to, polling its swarm every 5 seconds. Each is left to settle, then
// its CPU time (user and system, /proc/PID/stat) is read over the same
// window, in slices, each marked by whether the stand-in's nodes were asked
// in it. Prints both, their ratio, and the identity's CPU between polls.
// Goal: no measurable CPU between polls: the identity's extra is the polls'
// own few milliseconds.
// Run by scripts/bench (OSTREL_BENCH_SHORT=1: a 10-second window in place
// of 60).

#include "bench_report.h"
#include "features/session/data/session_keypair.h"
#include "features/session/service_node_network.h"
#include "features/session/session_program_login.h"
#include "support/program_window.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace ostrel;

namespace {

constexpr int kSettleMs = 8000;
// The window is read in slices of this length; a slice in which the swarm
// was asked, and the two after it, count as a poll's.
constexpr int kSliceMs = 100;
constexpr int kPollSlices = 3;

struct Figure
{
    qint64 cpuMs = 0;
    qint64 betweenPollsMs = 0;
    qint64 requests = 0;
};

qint64 requestsServed(session::test::ServiceNodeNetwork &network)
{
    qint64 hits = 0;
    for (const QString &node : network.nodes())
        hits += network.command(QStringLiteral("hits ") + node).value(QStringLiteral("hits")).toInteger();
    return hits;
}

// The program's CPU time over `windowMs`, once it has settled, and the part
// of it spent away from any request to the swarm.
Figure measure(testing::ProgramWindow &program, session::test::ServiceNodeNetwork &network, int windowMs)
{
    QTest::qWait(kSettleMs);
    Figure figure;
    qint64 cpu = program.cpuMilliseconds();
    qint64 requests = requestsServed(network);
    int sincePoll = kPollSlices;
    for (int elapsed = 0; elapsed < windowMs; elapsed += kSliceMs) {
        QTest::qWait(kSliceMs);
        const qint64 cpuNow = program.cpuMilliseconds();
        const qint64 requestsNow = requestsServed(network);
        sincePoll = requestsNow != requests ? 0 : sincePoll + 1;
        figure.cpuMs += cpuNow - cpu;
        figure.requests += requestsNow - requests;
        if (sincePoll >= kPollSlices)
            figure.betweenPollsMs += cpuNow - cpu;
        cpu = cpuNow;
        requests = requestsNow;
    }
    return figure;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int windowMs = bench::shortMode() ? 10000 : 60000;

    session::test::ServiceNodeNetwork network;
    if (!network.startAt(QStringLiteral(OSTREL_SESSION_STANDIN_PREFIX), QStringLiteral(OSTREL_SESSION_STANDIN_DIR)))
        qFatal("the stand-in service-node network did not start");
    const QTemporaryDir homes;
    const QString program = QStringLiteral(OSTREL_SESSION_STANDIN_PROGRAM);

    testing::ProgramWindow signedOut;
    if (!signedOut.start(program, homes.filePath(QStringLiteral("none"))) || !signedOut.waitFor(QStringLiteral("homeserverField")))
        qFatal("the program did not show its sign-in page");
    const Figure none = measure(signedOut, network, windowMs);
    signedOut.stop();

    testing::ProgramWindow signedIn;
    if (!signedIn.start(program, homes.filePath(QStringLiteral("one")))
        || !session::test::restoreSessionIdentity(signedIn, session::SessionKeypair::generate().mnemonic(), QStringLiteral("Idle")))
        qFatal("the program did not sign in to the identity");
    const Figure idle = measure(signedIn, network, windowMs);
    signedIn.stop();

    // One retrieve every 5 seconds, or the figures measure no polling.
    bench::requireAbout("requests to the idle identity's swarm", idle.requests, windowMs / 5000, 0.5);
    const double seconds = windowMs / 1000.0;
    const auto ms = [](qint64 value) { return static_cast<long long>(value); };
    std::printf("no identity (its sign-in page): %lld ms CPU in %.0f s\n", ms(none.cpuMs), seconds);
    std::printf("one idle identity: %lld ms CPU in %.0f s, %lld ms of it between polls; %lld requests to its swarm\n",
                ms(idle.cpuMs), seconds, ms(idle.betweenPollsMs), ms(idle.requests));
    // A figure below one clock tick reads as 0: the baseline is at least one.
    const double baseline = double(std::max<qint64>(none.cpuMs, 10));
    bench::reportAtMost("Session: idle identity's program CPU / no identity's", double(idle.cpuMs) / baseline, 1.0,
                        "at most 1 (only the polls' own few ms)");
    bench::reportAtMost("Session: idle identity's CPU between polls / no identity's program CPU",
                        double(idle.betweenPollsMs) / baseline, 0.02, "at most 0.02 (nothing measurable)");
    return 0;
}
