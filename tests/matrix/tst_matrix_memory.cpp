#include "matrix/client/client_context.h"
#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"

#include "fake_http_server.h"
#include "matrix_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

const QString roomId = QStringLiteral("!r:hs");

QJsonObject message(int n)
{
    return {{QStringLiteral("type"), QStringLiteral("m.room.message")},
            {QStringLiteral("event_id"), QStringLiteral("$e%1").arg(n)},
            {QStringLiteral("sender"), QStringLiteral("@a:hs")},
            {QStringLiteral("origin_server_ts"), n},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("body"), QString::number(n)}}}};
}

// One sync answer with the events `first`..`last` of the room.
QJsonObject syncWith(int first, int last, const QString &nextBatch)
{
    QJsonArray events;
    for (int n = first; n <= last; ++n)
        events.append(message(n));
    const QJsonObject room{
        {QStringLiteral("state"), QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{
             {QStringLiteral("type"), QStringLiteral("m.room.power_levels")}, {QStringLiteral("state_key"), QString()},
             {QStringLiteral("event_id"), QStringLiteral("$pl")}, {QStringLiteral("sender"), QStringLiteral("@a:hs")},
             {QStringLiteral("content"), QJsonObject{{QStringLiteral("ban"), 50}}}}}}}},
        {QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), events},
                                                 {QStringLiteral("prev_batch"), QStringLiteral("before-") + nextBatch}}}};
    return {{QStringLiteral("next_batch"), nextBatch},
            {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), QJsonObject{{roomId, room}}}}}};
}

QStringList bodies(const Timeline &timeline)
{
    QStringList result;
    for (const RoomEvent &event : timeline.events())
        result.append(event.body());
    return result;
}

QStringList range(int newest, int oldest)
{
    QStringList result;
    for (int n = newest; n >= oldest; --n)
        result.append(QString::number(n));
    return result;
}

} // namespace

// What the client keeps in memory: a closed room's newest events only, the
// rest read back from the store (then the server) when a view scrolls.
class MatrixMemoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsDroppedHistoryBackFromTheStoreWithoutTheServer()
    {
        FakeHttpServer server([](const FakeRequest &) { return FakeResponse{200, R"({"chunk":[],"start":"x"})", {}}; });
        QTemporaryDir dir;
        auto store = await(ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("store")));
        MatrixClient client(QStringLiteral("store"), store);
        client.setHomeserver(server.url());
        client.transport().setAccessToken(QStringLiteral("token"));
        client.processSync(syncWith(1, 40, QStringLiteral("s1")));
        client.processSync(syncWith(41, 45, QStringLiteral("s2")));
        await(store->flush());

        // Closed, the room holds its newest events only.
        Room *room = client.room(roomId);
        Timeline &timeline = room->timeline();
        QCOMPARE(bodies(timeline), range(45, 45 - Room::closedWindow + 1));

        // A view opens it and scrolls: two pages come from the store.
        await(room->open());
        QCOMPARE(await(timeline.paginateBack(20)), 20);
        QCOMPARE(await(timeline.paginateBack(20)), 15);
        QCOMPARE(bodies(timeline), range(45, 1));
        QVERIFY(server.requests().isEmpty());

        // Past the store, the server is asked from where the store's
        // history ends.
        QCOMPARE(await(timeline.paginateBack(20)), 0);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().target.contains("/messages"));
        QVERIFY(server.requests().first().target.contains("from=before-s2"));

        // Closed again, it lets go of all but its newest events.
        QSignalSpy removed(&timeline, &Timeline::removed);
        room->close();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(bodies(timeline), range(45, 45 - Room::closedWindow + 1));
    }

    // A room restored from the store starts from its summary: the state
    // beyond it (here the power levels) comes when the room is opened.
    void loadsARestoredRoomsDetailsWhenOpened()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        {
            auto store = await(ClientStore::open(path, QStringLiteral("store")));
            MatrixClient writer(QStringLiteral("store"), store);
            writer.processSync(syncWith(1, 3, QStringLiteral("s1")));
            await(store->flush());
        }
        auto store = await(ClientStore::open(path, QStringLiteral("store")));
        const StoredState state = await(store->loadState());
        QCOMPARE(state.rooms.size(), 1);
        ClientContext context(store);
        Room room(roomId, context);
        room.restore(state.rooms.first());
        QVERIFY(!room.hasDetails());
        QVERIFY(!room.state().event(QStringLiteral("m.room.power_levels")));
        QCOMPARE(bodies(room.timeline()), range(3, 1));
        await(room.open());
        QVERIFY(room.hasDetails());
        QCOMPARE(room.state().content(QStringLiteral("m.room.power_levels")).value(QLatin1String("ban")).toInt(), 50);
    }
};

QTEST_GUILESS_MAIN(MatrixMemoryTest)
#include "tst_matrix_memory.moc"
