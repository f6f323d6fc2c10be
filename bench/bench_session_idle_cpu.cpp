// What an idle Session identity costs the whole program, in one run: the
// real program built for the stand-in service-node network, first with no
// identity (its sign-in page), then signed in to one identity that nobody
// writes to, polling its swarm every 5 seconds. Each is left to settle, then
// its CPU time (user and system, /proc/PID/stat) is read over the same
// window. Prints both, their ratio, and the identity's cost per poll (the
// polls counted on the stand-in's nodes).
// Goal: no measurable CPU between polls: the identity's extra is the polls'
// own few milliseconds.
// Run by hand: scripts/headless build/bin/bench_session_idle_cpu [--short]
// (--short: a 10-second window in place of 60).

#include "features/session/data/session_keypair.h"
#include "features/session/service_node_network.h"
#include "features/session/session_program_login.h"
#include "support/program_window.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace ostrel;

namespace {

constexpr int kSettleMs = 8000;

struct Figure
{
    qint64 cpuMs = 0;
    qint64 polls = 0;
};

qint64 requestsServed(session::test::ServiceNodeNetwork &network)
{
    qint64 hits = 0;
    for (const QString &node : network.nodes())
        hits += network.command(QStringLiteral("hits ") + node).value(QStringLiteral("hits")).toInteger();
    return hits;
}

// The program's CPU time over `windowMs`, once it has settled.
Figure measure(testing::ProgramWindow &program, session::test::ServiceNodeNetwork &network, int windowMs)
{
    QTest::qWait(kSettleMs);
    const qint64 cpuBefore = program.cpuMilliseconds();
    const qint64 hitsBefore = requestsServed(network);
    QTest::qWait(windowMs);
    return Figure{program.cpuMilliseconds() - cpuBefore, requestsServed(network) - hitsBefore};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption brief(QStringLiteral("short"), QStringLiteral("A 10-second window."));
    parser.addOption(brief);
    parser.process(app);
    const int windowMs = parser.isSet(brief) ? 10000 : 60000;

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

    const double seconds = windowMs / 1000.0;
    std::printf("no identity: %lld ms CPU in %.0f s\n", static_cast<long long>(none.cpuMs), seconds);
    std::printf("one idle identity: %lld ms CPU in %.0f s, %lld requests to its swarm\n", static_cast<long long>(idle.cpuMs),
                seconds, static_cast<long long>(idle.polls));
    // A figure below one clock tick reads as 0: the baseline is at least one.
    const qint64 baseline = std::max<qint64>(none.cpuMs, 10);
    std::printf("idle identity: %.2fx the program with none (%lld ms against %lld ms, the latter at least one 10 ms tick)\n",
                double(idle.cpuMs) / double(baseline), static_cast<long long>(idle.cpuMs), static_cast<long long>(baseline));
    if (idle.polls > 0)
        std::printf("per poll: %.1f ms CPU above the program with none\n", double(idle.cpuMs - none.cpuMs) / double(idle.polls));
    return 0;
}
