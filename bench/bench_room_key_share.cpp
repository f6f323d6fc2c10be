// The first encrypted send into a room, as the crypto machine does it
// against the test homeserver's key and to-device endpoints: fetching the
// members' device keys, claiming their one-time keys, opening an Olm session
// with each device and sharing the new room key with it, then encrypting the
// message. Rooms of people with two devices each (a phone and a desktop):
// 25 members (50 devices) and 250 members (500 devices), beside a room of
// the sender alone, whose send is the fixed cost of any first send. The
// figure is what each device adds to a send from 50 to 500 devices against
// what each added from none to 50: the cost grows with the devices, no
// faster. Goal: at most 1.5.
// Each send is a new sender's, into devices whose keys it never fetched;
// the three rooms take turns, and each size's time is the median of its
// sends.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... build/bin/bench_room_key_share

#include "matrix/homeserver_key_server.h"

#include "bench_report.h"
#include "frame_timing.h"
#include "generated_account.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace ostrel::matrix::test;
namespace bench = ostrel::bench;

namespace {

// A tenth of each in short mode, whose figure is not judged.
const int kSmallMembers = bench::shortMode() ? 5 : 25;
const int kLargeMembers = bench::shortMode() ? 25 : 250;
const QStringList kDevices{QStringLiteral("PHONE"), QStringLiteral("DESKTOP")};
const QString kMessage = QStringLiteral("the first message");

qint64 now = 1000;

struct Member
{
    QString userId;
    std::vector<std::unique_ptr<TestDevice>> devices;
};

// `count` new users, each signed in on both devices, their keys uploaded.
std::vector<Member> members(HomeserverKeyServer &server, bench::Homeserver &homeserver, int count)
{
    const QList<bench::GeneratedAccount> phones = bench::registerUsers(homeserver, QStringLiteral("member"), count, kDevices.at(0));
    QStringList paths;
    QList<QJsonObject> bodies;
    for (const bench::GeneratedAccount &user : phones) {
        paths << QStringLiteral("login");
        bodies << QJsonObject{{"type", "m.login.password"},
                              {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", user.userId.mid(1).section(u':', 0, 0)}}},
                              {"password", bench::kPassword},
                              {"device_id", kDevices.at(1)}};
    }
    const QList<QJsonObject> desktops = homeserver.callAll("POST", paths, bodies);
    std::vector<Member> made;
    for (int n = 0; n < count; ++n) {
        Member member{phones.at(n).userId, {}};
        server.addSignedInDevice(member.userId, kDevices.at(0), phones.at(n).accessToken);
        server.addSignedInDevice(member.userId, kDevices.at(1), desktops.at(n).value("access_token").toString());
        for (const QString &device : kDevices)
            member.devices.push_back(std::make_unique<TestDevice>(server, member.userId, device, now));
        made.push_back(std::move(member));
    }
    return made;
}

struct Send
{
    int members = 0;
    QString roomId;
    ostrel::matrix::RoomEvent event;
};

// Milliseconds of the first send of a new device (`sender`) into a room of
// the first `count` of `everyone`.
double firstSendMs(HomeserverKeyServer &server, const bench::GeneratedAccount &sender, const std::vector<Member> &everyone, int count,
                   std::vector<Send> &sends)
{
    server.addSignedInDevice(sender.userId, QStringLiteral("SENDER"), sender.accessToken);
    TestDevice device(server, sender.userId, QStringLiteral("SENDER"), now);
    QStringList room{sender.userId};
    for (int n = 0; n < count; ++n)
        room << everyone.at(n).userId;
    Send send{count, QStringLiteral("!room%1:bench").arg(sends.size()), {}};
    QElapsedTimer timer;
    timer.start();
    send.event = device.send(send.roomId, room, kMessage);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sends.push_back(std::move(send));
    return ms;
}

// Every device of the rooms received each room key meant for it, and the
// last device of each room reads its last message.
void requireEveryKeyShared(std::vector<Member> &everyone, const std::vector<Send> &sends)
{
    for (int n = 0; n < int(everyone.size()); ++n) {
        const long long meant = std::count_if(sends.begin(), sends.end(), [n](const Send &send) { return n < send.members; });
        for (const auto &device : everyone.at(n).devices)
            bench::requireCount("bench_room_key_share: room keys a device received", qint64(device->sync().unlocked.size()), meant);
    }
    std::map<int, const Send *> lastOfEachRoom;
    for (const Send &send : sends)
        lastOfEachRoom[send.members] = &send;
    for (const auto &[size, send] : lastOfEachRoom) {
        if (size == 0)
            continue;
        if (readBody(*everyone.at(size - 1).devices.back(), send->event) != kMessage) {
            std::fprintf(stderr, "bench_room_key_share: the last device of a room of %d cannot read its message\n", size);
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QUrl homeserverUrl = bench::testHomeserverOrSkip();
    bench::Homeserver homeserver(homeserverUrl);
    HomeserverKeyServer server;
    QElapsedTimer preparation;
    preparation.start();
    std::vector<Member> everyone = members(server, homeserver, kLargeMembers);
    const int sizes[] = {0, kSmallMembers, kLargeMembers};
    const int rounds = bench::samples(9);
    // One more round than is sampled: the first use of the libraries is no send.
    const QList<bench::GeneratedAccount> senders = bench::registerUsers(homeserver, QStringLiteral("sender"), (rounds + 1) * 3, QStringLiteral("SENDER"));
    std::printf("%d members of two devices each and %lld senders made in %.1f s\n", kLargeMembers, qlonglong(senders.size()),
                preparation.elapsed() / 1000.0);

    std::vector<Send> sends;
    std::map<int, std::vector<double>> times;
    for (int round = 0; round <= rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            // Each round in another order: no size always follows another.
            const int size = sizes[(round + turn) % 3];
            const double ms = firstSendMs(server, senders.at(round * 3 + turn), everyone, size, sends);
            if (round > 0)
                times[size].push_back(ms);
        }
    }
    requireEveryKeyShared(everyone, sends);

    const double alone = bench::percentile(times[0], 50);
    const double small = bench::percentile(times[kSmallMembers], 50);
    const double large = bench::percentile(times[kLargeMembers], 50);
    const int smallDevices = kSmallMembers * int(kDevices.size());
    const int largeDevices = kLargeMembers * int(kDevices.size());
    const double perDeviceSmall = (small - alone) / smallDevices;
    const double perDeviceLarge = (large - small) / (largeDevices - smallDevices);
    std::printf("first send, sender alone: %.1f ms; into %d devices: %.1f ms; into %d devices: %.1f ms (medians of %d)\n", alone, smallDevices,
                small, largeDevices, large, rounds);
    std::printf("each device adds %.3f ms from %d to %d devices, %.3f ms from none to %d\n", perDeviceLarge, smallDevices, largeDevices,
                perDeviceSmall, smallDevices);
    bench::reportAtMost(QStringLiteral("room key share: each device's share of a first send, %1 to %2 devices / none to %1")
                            .arg(smallDevices)
                            .arg(largeDevices)
                            .toStdString(),
                        perDeviceLarge / perDeviceSmall, 1.5, "at most 1.5");
    return 0;
}
