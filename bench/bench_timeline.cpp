// The timeline state's two costs, each as a ratio to a baseline measured in
// the same run:
//
// 1. Building the message list of a room from 10,000 loaded events (edits,
//    reactions and replies among them) against parsing the same events' JSON
//    alone. Goal: at most 2.
// 2. Applying a sync of 5 events to an open room holding 10,000 loaded events
//    against the same sync into a room of 10. The list follows the change,
//    not the room's length. Goal: close to 1.
//
// A plain program; each figure is the median of several runs.
// Run by hand: bench_timeline

#include "features/chat/data/matrix_timeline_projection.h"
#include "matrix/client/client_context.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace ostrel;
using matrix::RoomEvent;

namespace {

constexpr int kMembers = 20;
const QString kRoomId = QStringLiteral("!bench:localhost");

QString member(int n)
{
    return QStringLiteral("@user%1:localhost").arg(n % kMembers);
}

// The n-th event of a busy room: mostly messages, now and then formatted,
// a reply, an edit of an earlier message by its sender, or a reaction.
QJsonObject eventJson(int n, qint64 ts)
{
    const QString sender = member(n);
    const QString earlier = QStringLiteral("$e%1").arg(std::max(0, n - 1 - (n % 40)));
    QJsonObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                        {QStringLiteral("body"), QStringLiteral("Message %1 about the release and the coffee machine").arg(n)}};
    QString type = QStringLiteral("m.room.message");
    if (n % 7 == 0) {
        content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
        content.insert(QStringLiteral("formatted_body"), QStringLiteral("<b>Message</b> %1").arg(n));
    }
    if (n > 0 && n % 10 == 3) {
        type = QStringLiteral("m.reaction");
        content = {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                {QStringLiteral("event_id"), earlier},
                                                                {QStringLiteral("key"), n % 20 == 3 ? QStringLiteral("👍") : QStringLiteral("🎉")}}}};
    } else if (n > 0 && n % 10 == 5) {
        content.insert(QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), earlier}}}});
    } else if (n >= kMembers && n % 10 == 7) {
        const QString target = QStringLiteral("$e%1").arg(n - kMembers); // same sender
        content.insert(QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                                    {QStringLiteral("body"), QStringLiteral("Edited %1").arg(n)}});
        content.insert(QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                                                   {QStringLiteral("event_id"), target}});
    }
    return {{QStringLiteral("type"), type}, {QStringLiteral("content"), content}, {QStringLiteral("sender"), sender},
            {QStringLiteral("origin_server_ts"), ts}, {QStringLiteral("event_id"), QStringLiteral("$e%1").arg(n)},
            {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 300}}}};
}

QJsonArray eventsJson(int first, int count)
{
    QJsonArray events;
    for (int n = first; n < first + count; ++n)
        events.append(eventJson(n, 1'700'000'000'000 + n));
    return events;
}

QList<RoomEvent> parse(const QJsonArray &events)
{
    QList<RoomEvent> parsed;
    for (const QJsonValue &event : events)
        parsed.append(RoomEvent::fromJson(event.toObject(), kRoomId));
    return parsed;
}

// A room of a client that is not connected, open as in a view (a closed
// room keeps only its newest events), its syncs applied by hand.
struct BenchRoom
{
    explicit BenchRoom(int loaded)
    {
        context.userId = member(0);
        room = std::make_unique<matrix::Room>(kRoomId, context);
        QCoro::waitFor(room->open());
        QList<RoomEvent> state;
        for (int m = 0; m < kMembers; ++m) {
            RoomEvent join = RoomEvent::fromJson({{QStringLiteral("type"), QStringLiteral("m.room.member")},
                                                  {QStringLiteral("state_key"), member(m)},
                                                  {QStringLiteral("sender"), member(m)},
                                                  {QStringLiteral("event_id"), QStringLiteral("$m%1").arg(m)},
                                                  {QStringLiteral("content"), QJsonObject{{QStringLiteral("membership"), QStringLiteral("join")},
                                                                                          {QStringLiteral("displayname"), QStringLiteral("User %1").arg(m)}}}},
                                                 kRoomId);
            state.append(join);
        }
        sync(state, parse(eventsJson(0, loaded)));
        next = loaded;
        bench::requireCount("bench_timeline: loaded events", room->timeline().count(), loaded);
    }

    void sync(const QList<RoomEvent> &state, const QList<RoomEvent> &timeline)
    {
        matrix::JoinedRoomUpdate update;
        update.roomId = kRoomId;
        update.state = state;
        update.timeline = timeline;
        matrix::StoredRoomDelta delta;
        room->applyJoined(update, delta);
    }

    matrix::ClientContext context{nullptr};
    std::unique_ptr<matrix::Room> room;
    int next = 0;
};

// The median of `runs` timings of `work` (after `prepare`, not timed), in ms.
double medianMs(int runs, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

std::shared_ptr<MatrixTimelineProjection> open(BenchRoom &room)
{
    return std::make_shared<MatrixTimelineProjection>(*room.room, room.context.userId,
                                                      std::make_shared<RoomMessages>(), true);
}

// The time to apply one sync of 5 new events to an open room of `loaded`.
double syncIntoOpenRoomMs(int loaded)
{
    BenchRoom room(loaded);
    const auto projection = open(room);
    QList<RoomEvent> batch;
    const int runs = bench::samples(51);
    const double ms = medianMs(
        runs, [&] { batch = parse(eventsJson(room.next, 5)); room.next += 5; }, [&] { room.sync({}, batch); });
    bench::requireCount("bench_timeline: events after the syncs", room.room->timeline().count(), loaded + 5 * runs);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kEvents = 10'000;

    const QByteArray json = QJsonDocument(eventsJson(0, kEvents)).toJson(QJsonDocument::Compact);
    const double parseMs = medianMs(bench::samples(9), [] {}, [&json] { QJsonDocument::fromJson(json); });
    BenchRoom room(kEvents);
    std::shared_ptr<MatrixTimelineProjection> projection;
    const double buildMs = medianMs(bench::samples(9), [&projection] { projection.reset(); }, [&] { projection = open(room); });
    std::printf("%d loaded events: %lld messages\n", kEvents, static_cast<long long>(projection->messages()->count()));
    std::printf("build the message list: %.2f ms; parse the JSON alone: %.2f ms\n", buildMs, parseMs);
    // Reactions and edits fold into the messages they touch: about 8 in 10
    // events are messages of their own.
    bench::requireAbout("bench_timeline: messages listed", projection->messages()->count(), kEvents * 8 / 10, 0.05);
    std::printf("message list / parsing alone: %.2f (goal: at most 2)\n\n", buildMs / parseMs);
    bench::reportAtMost("timeline: message list of 10,000 events / parsing alone", buildMs / parseMs, 2, "at most 2");

    const double small = syncIntoOpenRoomMs(10);
    const double large = syncIntoOpenRoomMs(kEvents);
    std::printf("5-event sync into an open room: %.3f ms with 10 loaded, %.3f ms with %d loaded\n", small, large, kEvents);
    std::printf("10,000 loaded / 10 loaded: %.2f (goal: close to 1)\n", large / small);
    bench::reportCloseToOne("timeline: 5-event sync, 10,000 loaded / 10 loaded", large / small, "close to 1");
    return 0;
}
