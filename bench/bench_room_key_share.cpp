// The first encrypted send into a room of 500 devices (one device each of
// 500 users): fetching their device keys, claiming their one-time keys,
// opening 500 Olm sessions and sharing the new room key with each, then
// encrypting the message, as the crypto machine does it against an
// in-memory key server. Against the same first send into a room of 50
// devices, in the same run, per device: the cost of a send grows with the
// devices, no faster. Goal: at most 1.5.
// Each figure is the median of several first sends, each into fresh devices.
// Run by hand: bench_room_key_share

#include "matrix/e2ee_test_support.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel::matrix::test;
namespace bench = ostrel::bench;

namespace {

const QString kRoomId = QStringLiteral("!shared:bench");

// Milliseconds of the first send from a new device into a room of
// `devices` others.
double firstSendMs(int devices)
{
    qint64 now = 1000;
    FakeKeyServer server;
    TestDevice sender(server, QStringLiteral("@sender:bench"), QStringLiteral("SENDER"), now);
    std::vector<std::unique_ptr<TestDevice>> recipients;
    QStringList members{sender.userId()};
    for (int n = 0; n < devices; ++n) {
        recipients.push_back(std::make_unique<TestDevice>(server, QStringLiteral("@member%1:bench").arg(n), QStringLiteral("DEVICE"), now));
        members.append(recipients.back()->userId());
    }
    QElapsedTimer timer;
    timer.start();
    const ostrel::matrix::RoomEvent event = sender.send(kRoomId, members, QStringLiteral("the first message"));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // Every device received the key: the last one reads the message.
    int unlocked = 0;
    for (const auto &recipient : recipients)
        unlocked += int(recipient->sync().unlocked.size());
    bench::requireCount("bench_room_key_share: devices given the room key", unlocked, devices);
    if (readBody(*recipients.back(), event) != QLatin1String("the first message")) {
        std::fprintf(stderr, "bench_room_key_share: the last device cannot read the message\n");
        std::exit(1);
    }
    return ms;
}

double medianFirstSendMs(int devices, int runs)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run)
        times.push_back(firstSendMs(devices));
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kSmall = 50;
    constexpr int kLarge = 500;
    firstSendMs(kSmall); // the first use of the libraries is no send
    const int runs = bench::shortMode() ? 1 : 5;
    const double small = medianFirstSendMs(kSmall, runs);
    const double large = medianFirstSendMs(kLarge, runs);
    const double ratio = (large / kLarge) / (small / kSmall);
    std::printf("first send into %d devices: %.1f ms; into %d devices: %.1f ms (medians of %d)\n", kLarge, large, kSmall, small, runs);
    std::printf("per device, %d / %d: %.2f (goal: at most 1.5)\n", kLarge, kSmall, ratio);
    bench::reportAtMost("room key share: first send per device, 500 devices / 50", ratio, 1.5, "at most 1.5");
    return 0;
}
