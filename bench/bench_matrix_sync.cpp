// The Matrix client's sync processing against parsing alone, for two shapes
// of answer in the shape the test homeserver sends: 10 rooms of 1,000
// timeline events, and 300 rooms of 33 (where the per-room cost shows). Each
// goes through MatrixClient::processSync (parse, room state, timelines with
// their relation index, receipts) and the store's write of the batch, timed
// until it is in the file, and, in the same run, through
// QJsonDocument::fromJson alone. Prints the ratios; the goal is at most 3.
// Each iteration processes into a new client, since a client that has seen
// the events skips them as repeats.
// Run by hand: bench_matrix_sync [--benchmark_filter=...]

#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace ostrel::matrix;

namespace {

constexpr int kMembers = 20;

struct Shape
{
    const char *name;
    int rooms;
    int eventsPerRoom;
};

constexpr Shape kShapes[] = {{"10x1000", 10, 1000}, {"300x33", 300, 33}};

QString randomId(QRandomGenerator &random, int length)
{
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    QString id;
    for (int i = 0; i < length; ++i)
        id.append(alphabet.at(random.bounded(alphabet.size())));
    return id;
}

QJsonObject stateEvent(const QString &type, const QString &stateKey, const QJsonObject &content, const QString &sender,
                       QRandomGenerator &random, qint64 ts)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("state_key"), stateKey}, {QStringLiteral("content"), content},
            {QStringLiteral("sender"), sender}, {QStringLiteral("origin_server_ts"), ts},
            {QStringLiteral("event_id"), QStringLiteral("$") + randomId(random, 43)},
            {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 1200}}}};
}

// A message, now and then formatted, a reply, an edit or a reaction.
QJsonObject timelineEvent(int n, const QStringList &members, const QStringList &earlier, QRandomGenerator &random, qint64 ts)
{
    const QString sender = members.at(random.bounded(members.size()));
    QJsonObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                        {QStringLiteral("body"), QStringLiteral("Message %1 about the release and the coffee machine, %2").arg(n).arg(randomId(random, 20))},
                        {QStringLiteral("m.mentions"), QJsonObject()}};
    QString type = QStringLiteral("m.room.message");
    if (n % 7 == 0) {
        content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
        content.insert(QStringLiteral("formatted_body"), QStringLiteral("<b>Message</b> %1").arg(n));
    }
    if (!earlier.isEmpty() && n % 10 == 3) {
        type = QStringLiteral("m.reaction");
        content = {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                {QStringLiteral("event_id"), earlier.last()},
                                                                {QStringLiteral("key"), QStringLiteral("👍")}}}};
    } else if (!earlier.isEmpty() && n % 10 == 5) {
        content.insert(QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("m.in_reply_to"),
                                                                    QJsonObject{{QStringLiteral("event_id"), earlier.at(earlier.size() / 2)}}}});
    }
    return {{QStringLiteral("type"), type}, {QStringLiteral("content"), content}, {QStringLiteral("sender"), sender},
            {QStringLiteral("origin_server_ts"), ts}, {QStringLiteral("event_id"), QStringLiteral("$") + randomId(random, 43)},
            {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 300 + n}}}};
}

QJsonObject joinedRoom(int room, int events, QRandomGenerator &random)
{
    QStringList members;
    for (int m = 0; m < kMembers; ++m)
        members.append(QStringLiteral("@user%1_%2:localhost").arg(room).arg(m));
    qint64 ts = 1'700'000'000'000;
    QJsonArray state{stateEvent(QStringLiteral("m.room.create"), {}, {{QStringLiteral("room_version"), QStringLiteral("11")}}, members.first(), random, ts),
                     stateEvent(QStringLiteral("m.room.name"), {}, {{QStringLiteral("name"), QStringLiteral("Room %1").arg(room)}}, members.first(), random, ts),
                     stateEvent(QStringLiteral("m.room.power_levels"), {}, {{QStringLiteral("users"), QJsonObject{{members.first(), 100}}}}, members.first(), random, ts)};
    for (const QString &member : members)
        state.append(stateEvent(QStringLiteral("m.room.member"), member,
                                {{QStringLiteral("membership"), QStringLiteral("join")}, {QStringLiteral("displayname"), member.mid(1, 8)}},
                                member, random, ts));
    QJsonArray timeline;
    QStringList ids;
    for (int n = 0; n < events; ++n) {
        const QJsonObject event = timelineEvent(n, members, ids, random, ++ts);
        ids.append(event.value(QLatin1String("event_id")).toString());
        timeline.append(event);
    }
    QJsonObject receipts;
    for (int m = 0; m < kMembers; ++m)
        receipts.insert(ids.at(random.bounded(ids.size())),
                        QJsonObject{{QStringLiteral("m.read"), QJsonObject{{members.at(m), QJsonObject{{QStringLiteral("ts"), ts}}}}}});
    return {{QStringLiteral("state"), QJsonObject{{QStringLiteral("events"), state}}},
            {QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), timeline}, {QStringLiteral("limited"), true},
                                                     {QStringLiteral("prev_batch"), QStringLiteral("t1-") + randomId(random, 12)}}},
            {QStringLiteral("ephemeral"), QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.receipt")},
                                                                                                       {QStringLiteral("content"), receipts}}}}}},
            {QStringLiteral("account_data"), QJsonObject{{QStringLiteral("events"), QJsonArray()}}},
            {QStringLiteral("unread_notifications"), QJsonObject{{QStringLiteral("notification_count"), 3}, {QStringLiteral("highlight_count"), 0}}},
            {QStringLiteral("summary"), QJsonObject{{QStringLiteral("m.joined_member_count"), kMembers}}}};
}

QByteArray recordedSync(const Shape &shape)
{
    QRandomGenerator random(42);
    QJsonObject joined;
    for (int room = 0; room < shape.rooms; ++room)
        joined.insert(QStringLiteral("!room%1:localhost").arg(room), joinedRoom(room, shape.eventsPerRoom, random));
    const QJsonObject sync{{QStringLiteral("next_batch"), QStringLiteral("s100_200_300")},
                           {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), joined}}},
                           {QStringLiteral("account_data"), QJsonObject{{QStringLiteral("events"), QJsonArray()}}},
                           {QStringLiteral("presence"), QJsonObject{{QStringLiteral("events"), QJsonArray()}}}};
    return QJsonDocument(sync).toJson(QJsonDocument::Compact);
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\n");
        for (const Shape &shape : kShapes) {
            const auto process = m_times.find(std::string("process_sync/") + shape.name);
            const auto parse = m_times.find(std::string("parse_only/") + shape.name);
            if (process != m_times.end() && parse != m_times.end())
                std::printf("%s: sync processing with the store write / parsing alone: %.2f (goal: at most 3)\n",
                            shape.name, process->second / parse->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const std::shared_ptr<ClientStore> store =
        QCoro::waitFor(ClientStore::open(dir.filePath(QStringLiteral("bench.sqlite")), QStringLiteral("bench")));
    std::vector<QByteArray> bodies;
    for (const Shape &shape : kShapes) {
        bodies.push_back(recordedSync(shape));
        std::printf("%s: %d rooms, %d timeline events, %lld bytes\n", shape.name, shape.rooms,
                    shape.rooms * shape.eventsPerRoom, static_cast<long long>(bodies.back().size()));
    }

    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const QByteArray &body = bodies[i];
        benchmark::RegisterBenchmark((std::string("parse_only/") + kShapes[i].name).c_str(), [&body](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(QJsonDocument::fromJson(body).object());
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("process_sync/") + kShapes[i].name).c_str(), [&body, &store](benchmark::State &state) {
            for (auto _ : state) {
                state.PauseTiming();
                auto client = std::make_unique<MatrixClient>(QStringLiteral("bench"), store);
                state.ResumeTiming();
                client->processSync(QJsonDocument::fromJson(body).object());
                // Until the batch is in the file.
                QCoro::waitFor(store->flush());
                state.PauseTiming();
                client.reset();
                state.ResumeTiming();
            }
        })->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
