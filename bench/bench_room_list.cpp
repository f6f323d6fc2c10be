// The merged room list at scale: three accounts with 2,000 rooms in all, and
// a sync of one of them that touches 50 rooms. Times, in one run, the room
// list's update after that sync (converting the touched rooms again, merging
// them into the sorted rows, the unread total) against a plain sort of 2,000
// rows by time. The update is the time a sync takes with the list attached,
// less the time the same sync takes on a twin client without it. Counts the
// rows converted per update (only the touched ones should be) and prints the
// bytes the list holds per row.
// Goals: update at most 3x the plain sort; 50 rows converted; under 2 KB a row.
// Run by hand: bench_room_list

#include "features/rooms/data/matrix_room_source.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

constexpr int kRoomsPerAccount[] = {700, 700, 600};
constexpr int kTouched = 50;
constexpr int kRepetitions = 41;

QJsonObject message(const QString &roomId, int n, qint64 ts)
{
    return {{"type", "m.room.message"}, {"sender", "@someone:bench"},
            {"content", QJsonObject{{"msgtype", "m.text"}, {"body", QStringLiteral("Message %1 about the plans for the week").arg(n)}}},
            {"event_id", QStringLiteral("$%1-%2").arg(roomId).arg(n)}, {"origin_server_ts", ts}};
}

QJsonObject joinedRoom(const QString &roomId, const QJsonArray &state, const QJsonArray &timeline, int unread)
{
    return {{"state", QJsonObject{{"events", state}}},
            {"timeline", QJsonObject{{"events", timeline}, {"limited", false}}},
            {"unread_notifications", QJsonObject{{"notification_count", unread}, {"highlight_count", 0}}}};
}

QJsonObject sync(const QJsonObject &joined, const QString &batch)
{
    return {{"next_batch", batch}, {"rooms", QJsonObject{{"join", joined}}}};
}

QString roomIdOf(int account, int room)
{
    return QStringLiteral("!room%1-%2:bench").arg(account).arg(room);
}

QJsonObject initialSync(int account, int rooms)
{
    QJsonObject joined;
    for (int room = 0; room < rooms; ++room) {
        const QString id = roomIdOf(account, room);
        const QJsonArray state{QJsonObject{{"type", "m.room.name"}, {"state_key", ""}, {"sender", "@someone:bench"},
                                           {"content", QJsonObject{{"name", QStringLiteral("Room %1 of account %2").arg(room).arg(account)}}},
                                           {"event_id", QStringLiteral("$name-%1").arg(id)}, {"origin_server_ts", 1}}};
        joined.insert(id, joinedRoom(id, state, {message(id, 0, 1000 + room * 3 + account)}, room % 5));
    }
    return sync(joined, QStringLiteral("s0"));
}

QJsonObject touchingSync(int round, qint64 ts)
{
    QJsonObject joined;
    for (int i = 0; i < kTouched; ++i) {
        const QString id = roomIdOf(0, (round * 13 + i * 7) % kRoomsPerAccount[0]);
        joined.insert(id, joinedRoom(id, {}, {message(id, round * 100 + i + 1, ts + i)}, i % 3));
    }
    return sync(joined, QStringLiteral("s%1").arg(round + 1));
}

struct Figures
{
    double median;
    double spread; // interquartile range
};

Figures figuresOf(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[static_cast<size_t>(q * (samples.size() - 1))]; };
    return {at(0.5), at(0.75) - at(0.25)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::vector<std::shared_ptr<matrix::MatrixClient>> clients;
    // Account 0 twice: the twin receives every sync but feeds no list.
    for (int account : {0, 1, 2, 0}) {
        const QString name = QStringLiteral("bench%1-%2").arg(account).arg(clients.size());
        auto store = QCoro::waitFor(matrix::ClientStore::open(dir.filePath(name + QStringLiteral(".sqlite")), name));
        auto client = std::make_shared<matrix::MatrixClient>(name, store);
        client->processSync(initialSync(account, kRoomsPerAccount[account]));
        clients.push_back(client);
    }
    const std::shared_ptr<matrix::MatrixClient> twin = clients.back();
    QCoreApplication::processEvents();

    const size_t heapBefore = mallinfo2().uordblks;
    auto *list = new RoomListNotifier;
    std::vector<MatrixRoomSource *> sources;
    for (int account = 0; account < 3; ++account) {
        sources.push_back(new MatrixRoomSource(clients[account], QStringLiteral("@user%1:bench").arg(account)));
        list->addSource(sources.back());
    }
    const qsizetype rows = list->rooms().size();
    const double bytesPerRow = double(mallinfo2().uordblks - heapBefore) / double(rows);

    std::vector<double> updates;
    std::vector<double> sorts;
    std::vector<double> built;
    int changes = 0;
    QObject::connect(list, &RoomListNotifier::roomsChanged, [&changes] { ++changes; });
    const auto timedSync = [](matrix::MatrixClient &client, const QJsonObject &answer) {
        QElapsedTimer timer;
        timer.start();
        client.processSync(answer);
        QCoreApplication::processEvents();
        return double(timer.nsecsElapsed());
    };
    for (int round = 0; round < bench::samples(kRepetitions); ++round) {
        const QJsonObject answer = touchingSync(round, 10'000'000 + round * 1000);
        // Each client first in turn, so that neither always meets a cold cache.
        double alone = 0;
        if (round % 2 == 0)
            alone = timedSync(*twin, answer);
        const qint64 builtBefore = sources[0]->summariesBuilt();
        changes = 0;
        const double withList = timedSync(*clients[0], answer);
        if (round % 2 == 1)
            alone = timedSync(*twin, answer);
        if (changes != 1) {
            std::printf("the list did not update once after the sync\n");
            return 1;
        }
        updates.push_back(withList - alone);
        built.push_back(double(sources[0]->summariesBuilt() - builtBefore));
        QElapsedTimer timer;

        QList<OstrelRoomSummary> copy = list->rooms();
        std::reverse(copy.begin(), copy.end());
        timer.restart();
        std::sort(copy.begin(), copy.end(), [](const OstrelRoomSummary &a, const OstrelRoomSummary &b) {
            return a.lastMessageTimestamp > b.lastMessageTimestamp;
        });
        sorts.push_back(double(timer.nsecsElapsed()));
    }

    const Figures update = figuresOf(updates);
    const Figures sort = figuresOf(sorts);
    std::printf("rows in the merged list: %lld\n", static_cast<long long>(rows));
    bench::requireCount("bench_room_list: rows in the merged list", rows, 700 + 700 + 600);
    std::printf("plain sort of %lld rows: median %.3f ms (spread %.3f ms)\n", static_cast<long long>(rows), sort.median / 1e6, sort.spread / 1e6);
    std::printf("update after a sync touching %d rooms: median %.3f ms (spread %.3f ms)\n", kTouched, update.median / 1e6, update.spread / 1e6);
    std::printf("ratio update / plain sort: %.2f (goal: at most 3)\n", update.median / sort.median);
    std::printf("rows converted per update: %.0f (goal: %d, the touched rooms only)\n", figuresOf(built).median, kTouched);
    std::printf("bytes per row held by the list and its sources: %.0f (goal: under 2048, avatars aside)\n", bytesPerRow);
    bench::reportAtMost("room list: update after a sync / plain sort", update.median / sort.median, 3, "at most 3");
    bench::report("room list: rows converted per update", figuresOf(built).median, "the touched rooms only",
                  figuresOf(built).median == kTouched);
    bench::report("room list: bytes per row", bytesPerRow, "under 2048", bytesPerRow < 2048);
    delete list;
    return 0;
}
