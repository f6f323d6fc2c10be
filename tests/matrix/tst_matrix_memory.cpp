/*
 * Checks which events, members and receipts a room holds in memory while closed, and how opening
 * and paging bring the rest back. The helpers build sync answers with numbered messages, which are
 * fed to processSync(); a flush then waits for the store, since pages can only be read back from
 * what was written. The timeline tests follow from Room::closedWindow, which has to be 10 for the
 * page counts and event numbers used here to come out. A fake server counts requests, or answers
 * with an error, to show that history came from the store.
 */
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

// Shared by the sync helpers and the tests, so that the room filled by a sync is the one looked up
// afterwards.
const QString roomId = QStringLiteral("!r:hs");

// One number serves as id, timestamp and body: 7 gives "$e7", time 7 and body "7". Order and
// identity can thus be read off the bodies alone.
QJsonObject message(int n)
{
    return {{QStringLiteral("type"), QStringLiteral("m.room.message")},
            {QStringLiteral("event_id"), QStringLiteral("$e%1").arg(n)},
            {QStringLiteral("sender"), QStringLiteral("@a:hs")},
            {QStringLiteral("origin_server_ts"), n},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("body"), QString::number(n)}}}};
}

// An event of `sender` at `ts` that relates to `targetId`.
QJsonObject relating(const QString &type, const QString &eventId, const QString &sender, qint64 ts, const QString &targetId,
                     QJsonObject content)
{
    // QJsonObject hands out nested objects as copies, so the relation is taken out, given its
    // target and put back. The caller supplies the rel_type and other fields, and the target id is
    // filled in here.
    QJsonObject relation = content.value(QLatin1String("m.relates_to")).toObject();
    relation.insert(QStringLiteral("event_id"), targetId);
    content.insert(QStringLiteral("m.relates_to"), relation);
    return {{QStringLiteral("type"), type},
            {QStringLiteral("event_id"), eventId},
            {QStringLiteral("sender"), sender},
            {QStringLiteral("origin_server_ts"), ts},
            {QStringLiteral("content"), content}};
}

// A "+1" of "@b:hs".
QJsonObject reaction(const QString &eventId, qint64 ts, const QString &targetId)
{
    return relating(QStringLiteral("m.reaction"), eventId, QStringLiteral("@b:hs"), ts, targetId,
                    {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                  {QStringLiteral("key"), QStringLiteral("+1")}}}});
}

// An edit by "@a:hs", who sent the messages, to `body`.
QJsonObject edit(const QString &eventId, qint64 ts, const QString &targetId, const QString &body)
{
    // The outer body has the "* " fallback and m.new_content the clean text, so a test can tell
    // whether the replacement is shown or just the raw edit event.
    return relating(QStringLiteral("m.room.message"), eventId, QStringLiteral("@a:hs"), ts, targetId,
                    {{QStringLiteral("body"), QStringLiteral("* ") + body},
                     {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                                                                   {QStringLiteral("body"), body}}},
                     {QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")}}}});
}

// One sync answer with the events `first`..`last` of the room, then `after`.
QJsonObject syncWith(int first, int last, const QString &nextBatch, const QJsonArray &after = {})
{
    // Events are listed oldest first, as a sync timeline has them. Those in after come last and
    // are therefore the newest in the room.
    QJsonArray events;
    for (int n = first; n <= last; ++n)
        events.append(message(n));
    for (const QJsonValue &event : after)
        events.append(event);
    // Each answer repeats the same power levels as state, with ban at 50, as a marker for state
    // that is not about members. The prev_batch is made from nextBatch, for instance "before-s1"
    // for "s1", so a later history request reveals which batch it continues from.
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

// A joined member whose display name is the first letter of the user id in upper case: "@a:hs" is
// called "A".
QJsonObject member(const QString &userId)
{
    return {{QStringLiteral("type"), QStringLiteral("m.room.member")}, {QStringLiteral("state_key"), userId},
            {QStringLiteral("event_id"), QStringLiteral("$m") + userId}, {QStringLiteral("sender"), userId},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("membership"), QStringLiteral("join")},
                                                    {QStringLiteral("displayname"), userId.mid(1, 1).toUpper()}}}};
}

// syncWith's answer with members: "@a:hs" (who sent the messages), a hero
// "@h:hs" and "@b:hs", and a read receipt of "@b:hs".
QJsonObject syncWithMembers(int first, int last, const QString &nextBatch)
{
    // Extends the answer of syncWith() from the inside out: every nested object is a copy, so
    // after a change it has to be inserted into its parent again, up to the sync itself.
    QJsonObject sync = syncWith(first, last, nextBatch);
    QJsonObject rooms = sync.value(QLatin1String("rooms")).toObject();
    QJsonObject joined = rooms.value(QLatin1String("join")).toObject();
    QJsonObject room = joined.value(roomId).toObject();
    // The existing state events are kept and the members appended, so the power levels survive.
    QJsonArray state = room.value(QLatin1String("state")).toObject().value(QLatin1String("events")).toArray();
    for (const QString &userId : {QStringLiteral("@a:hs"), QStringLiteral("@b:hs"), QStringLiteral("@h:hs")})
        state.append(member(userId));
    room.insert(QStringLiteral("state"), QJsonObject{{QStringLiteral("events"), state}});
    room.insert(QStringLiteral("summary"), QJsonObject{{QStringLiteral("m.heroes"), QJsonArray{QStringLiteral("@h:hs")}}});
    // The receipt belongs to the last message of the batch and is keyed by event id, then receipt
    // type, then user.
    const QJsonObject receipt{{QStringLiteral("$e%1").arg(last), QJsonObject{{QStringLiteral("m.read"), QJsonObject{{QStringLiteral("@b:hs"), QJsonObject{{QStringLiteral("ts"), 1}}}}}}}};
    room.insert(QStringLiteral("ephemeral"), QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{
                                                 {QStringLiteral("type"), QStringLiteral("m.receipt")}, {QStringLiteral("content"), receipt}}}}});
    joined.insert(roomId, room);
    rooms.insert(QStringLiteral("join"), joined);
    sync.insert(QStringLiteral("rooms"), rooms);
    return sync;
}

// Sorted, so that the comparison does not depend on the order in which the state hands out its
// members.
QStringList memberIds(const Room &room)
{
    QStringList ids;
    for (const RoomMember &member : room.state().members())
        ids.append(member.userId);
    ids.sort();
    return ids;
}

// Keeps the order of the timeline, which the tests expect to be newest first.
QStringList bodies(const Timeline &timeline)
{
    QStringList result;
    for (const RoomEvent &event : timeline.events())
        result.append(event.body());
    return result;
}

// The expected bodies from newest down to oldest, both included: range(3, 1) is "3", "2", "1".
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
    // Follows one room through its whole cycle: trimmed while closed, paged back from the store,
    // then from the server, and trimmed again on closing.
    void readsDroppedHistoryBackFromTheStoreWithoutTheServer()
    {
        // Answers every request with an empty page of history, so that whatever the timeline gains
        // must come from the store.
        FakeHttpServer server([](const FakeRequest &) { return FakeResponse{200, R"({"chunk":[],"start":"x"})", {}}; });
        QTemporaryDir dir;
        auto store = await(ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("store")));
        MatrixClient client(QStringLiteral("store"), store);
        client.setHomeserver(server.url());
        client.transport().setAccessToken(QStringLiteral("token"));
        // Two batches are needed to tell the two prev_batch values apart: the store's history ends
        // before s1, while the newest batch would point to before s2.
        client.processSync(syncWith(1, 40, QStringLiteral("s1")));
        client.processSync(syncWith(41, 45, QStringLiteral("s2")));
        // Waits until the events are written; the pages below are read from the store.
        await(store->flush());

        // Closed, the room holds its newest events only.
        Room *room = client.room(roomId);
        Timeline &timeline = room->timeline();
        // With a window of 10 these are the messages 45 down to 36.
        QCOMPARE(bodies(timeline), range(45, 45 - Room::closedWindow + 1));

        // A view opens it and scrolls: two pages come from the store.
        await(room->open());
        // Of 45 messages 10 are in memory and 35 in the store. The first page brings 35 to 16, the
        // second the remaining 15, so a short page marks the end of the stored history.
        QCOMPARE(await(timeline.paginateBack(20)), 20);
        QCOMPARE(await(timeline.paginateBack(20)), 15);
        QCOMPARE(bodies(timeline), range(45, 1));
        // No request was made so far, although the last page came back short.
        QVERIFY(server.requests().isEmpty());

        // Past the store, the server is asked from where the store's
        // history ends: before the first batch, not the newest.
        QCOMPARE(await(timeline.paginateBack(20)), 0);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().target.contains("/messages"));
        QVERIFY2(server.requests().first().target.contains("from=before-s1"), server.requests().first().target.constData());

        // Closed again, it lets go of all but its newest events.
        QSignalSpy removed(&timeline, &Timeline::removed);
        room->close();
        QCOMPARE(removed.size(), 1);
        QCOMPARE(bodies(timeline), range(45, 45 - Room::closedWindow + 1));
    }

    // A reaction and an edit that a closed room keeps, of messages it let
    // go of: once the messages are paged back from the store, they show
    // the reaction and the edit again.
    void historyPagedBackFindsTheRelationsTheRoomKept()
    {
        // The server fails every request, so only the store can supply the history.
        FakeHttpServer server([](const FakeRequest &) { return FakeResponse{500, "{}", {}}; });
        QTemporaryDir dir;
        auto store = await(ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("store")));
        MatrixClient client(QStringLiteral("store"), store);
        client.setHomeserver(server.url());
        // Makes 42 events. The newest 10 are $e33 to $e40, the reaction and the edit, which leaves
        // both targets, $e31 and $e32, just outside the closed window.
        client.processSync(syncWith(1, 40, QStringLiteral("s1"),
                                    {reaction(QStringLiteral("$like"), 41, QStringLiteral("$e31")),
                                     edit(QStringLiteral("$fix"), 42, QStringLiteral("$e32"), QStringLiteral("32, mended"))}));
        await(store->flush());
        Room *room = client.room(roomId);
        Timeline &timeline = room->timeline();
        // States the starting point: the relations are in memory and the edited message is not.
        QVERIFY(timeline.find(QStringLiteral("$like")) && timeline.find(QStringLiteral("$fix")));
        QVERIFY(!timeline.find(QStringLiteral("$e32")));

        await(room->open());
        // Brings back $e32 down to $e13, and with them both targets.
        QCOMPARE(await(timeline.paginateBack(20)), 20);
        QVERIFY(server.requests().isEmpty());
        const QList<RoomEvent> reactions = timeline.relatedEvents(QStringLiteral("$e31"), RelationType::Annotation);
        QCOMPARE(reactions.size(), 1);
        QCOMPARE(reactions.first().eventId, QStringLiteral("$like"));
        const std::optional<RoomEvent> edited = timeline.find(QStringLiteral("$e32"));
        QVERIFY(edited);
        // The stored event itself still has the body "32"; displayEvent() is what applies the
        // edit.
        QCOMPARE(timeline.displayEvent(*edited).body(), QStringLiteral("32, mended"));

        // Closed and opened again, the same.
        room->close();
        // Closing dropped the two targets again, so the page has to be read a second time and
        // linked to the same relations.
        await(room->open());
        QCOMPARE(await(timeline.paginateBack(20)), 20);
        QCOMPARE(timeline.relatedEvents(QStringLiteral("$e31"), RelationType::Annotation).size(), 1);
        QCOMPARE(timeline.displayEvent(*timeline.find(QStringLiteral("$e32"))).body(), QStringLiteral("32, mended"));
    }

    // A room restored from the store starts from its summary: the state
    // beyond it (here the power levels) comes when the room is opened.
    void loadsARestoredRoomsDetailsWhenOpened()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        {
            // Fills the store file and leaves the block, so that client and store handle are gone
            // before the file is opened again as after a restart.
            auto store = await(ClientStore::open(path, QStringLiteral("store")));
            MatrixClient writer(QStringLiteral("store"), store);
            writer.processSync(syncWith(1, 3, QStringLiteral("s1")));
            await(store->flush());
        }
        auto store = await(ClientStore::open(path, QStringLiteral("store")));
        const StoredState state = await(store->loadState());
        QCOMPARE(state.rooms.size(), 1);
        // The room is built by hand instead of through a MatrixClient, which allows a look at it
        // between restore() and open().
        ClientContext context(store);
        Room room(roomId, context);
        room.restore(state.rooms.first());
        // The summary already brings the newest events, so the timeline is complete with its three
        // messages while the power levels are still absent.
        QVERIFY(!room.hasDetails());
        QVERIFY(!room.state().event(QStringLiteral("m.room.power_levels")));
        QCOMPARE(bodies(room.timeline()), range(3, 1));
        // Opening is asynchronous; the details are there only after it has finished.
        await(room.open());
        QVERIFY(room.hasDetails());
        QCOMPARE(room.state().content(QStringLiteral("m.room.power_levels")).value(QLatin1String("ban")).toInt(), 50);
    }

    // A closed room lets go of what a restored one starts without: members
    // other than its heroes and the senders of the events it keeps, and the
    // receipts. Opened, it has them again from the store; an open room
    // keeps them.
    void aClosedRoomLetsGoOfItsDetailsUntilOpened()
    {
        QTemporaryDir dir;
        auto store = await(ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("store")));
        MatrixClient client(QStringLiteral("store"), store);
        // The three users cover the three cases: @a:hs sent the messages, @h:hs is a hero, and
        // @b:hs is neither and has the only receipt. Three messages fit into the closed window, so
        // the timeline itself is not trimmed.
        client.processSync(syncWithMembers(1, 3, QStringLiteral("s1")));
        await(store->flush());
        Room *room = client.room(roomId);
        const QStringList everyone{QStringLiteral("@a:hs"), QStringLiteral("@b:hs"), QStringLiteral("@h:hs")};
        QCOMPARE(memberIds(*room), everyone);
        // Remembered because the name of the room has to stay the same when members are dropped.
        const QString nameBefore = room->displayName();

        // The room has not been opened yet, so it counts as closed and the call takes effect.
        room->dropDetailsIfClosed();
        QVERIFY(!room->hasDetails());
        // @b:hs goes, while the hero and the sender stay, so that the kept messages can still show
        // a name for their sender.
        QCOMPARE(memberIds(*room), (QStringList{QStringLiteral("@a:hs"), QStringLiteral("@h:hs")}));
        QVERIFY(room->receipts().isEmpty());
        QCOMPARE(room->displayName(), nameBefore);
        QCOMPARE(room->memberDisplayName(QStringLiteral("@a:hs")), QStringLiteral("A"));
        // State other than members is not dropped here, unlike in a freshly restored room, which
        // starts without the power levels.
        QCOMPARE(room->state().content(QStringLiteral("m.room.power_levels")).value(QLatin1String("ban")).toInt(), 50);

        // Loads the dropped member and the receipt from the store again.
        await(room->open());
        QVERIFY(room->hasDetails());
        QCOMPARE(memberIds(*room), everyone);
        QCOMPARE(room->receipts().size(), 1);
        // The same call on an open room changes nothing.
        room->dropDetailsIfClosed();
        QCOMPARE(memberIds(*room), everyone);
    }

    // What a room keeps after a sync is copied into memory of its own; the
    // copy must read exactly as the event it was made from.
    void keepsUnsharedCopiesThatReadAsTheOriginal_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Adjacent raw literals join into one JSON text. The rows look for what a copy could
        // easily lose: an empty state key, which still marks a state event, an empty string next
        // to a null, text outside ASCII and the unsigned part.
        QTest::newRow("state, empty key") << QByteArray(
            R"({"type":"m.room.name","state_key":"","event_id":"$n","sender":"@a:hs","origin_server_ts":7,)"
            R"("content":{"name":"Ünïcode 🙂","empty":"","nothing":null},"unsigned":{"age":3}})");
        // Arrays within arrays, an object inside one, empty containers and a fraction exercise the
        // recursive part of the copy.
        QTest::newRow("nested content") << QByteArray(
            R"({"type":"m.room.power_levels","state_key":"","event_id":"$p","sender":"@a:hs",)"
            R"("content":{"users":{"@a:hs":100},"list":[1,"two",[3,{"four":4.5}],{},[]],"flag":false}})");
        QTest::newRow("message with a relation") << QByteArray(
            R"({"type":"m.room.message","event_id":"$m","sender":"@b:hs","origin_server_ts":9,)"
            R"("content":{"body":"hi","m.relates_to":{"m.in_reply_to":{"event_id":"$n"}}}})");
        // Has redacts but no state key, the reverse of the state rows, along with content that is
        // present but empty.
        QTest::newRow("redaction, empty content") << QByteArray(
            R"({"type":"m.room.redaction","event_id":"$r","sender":"@b:hs","redacts":"$m","content":{}})");
    }

    void keepsUnsharedCopiesThatReadAsTheOriginal()
    {
        QFETCH(QByteArray, json);
        RoomEvent event = RoomEvent::fromJson(QJsonDocument::fromJson(json).object(), roomId);
        // Source text and encryption info do not come from the parsed JSON and are set by hand.
        // The device id is left null on purpose, to see that the copy does not turn it into an
        // empty string.
        event.sourceJson = json;
        event.encryption = EncryptionInfo{QStringLiteral("curve"), QString(), true};
        const RoomEvent copy = event.unsharedCopy();

        QCOMPARE(copy.toJson(), event.toJson());
        // The source text is the one part that is not carried over.
        QVERIFY(copy.sourceJson.isEmpty());
        // Comparing the JSON is not enough to tell an absent value from an empty one, so presence
        // and null are checked on the fields themselves.
        QCOMPARE(copy.stateKey.has_value(), event.stateKey.has_value());
        QCOMPARE(copy.redacts.isNull(), event.redacts.isNull());
        QCOMPARE(copy.encryption->senderKey, QStringLiteral("curve"));
        QVERIFY(copy.encryption->deviceId.isNull());
        QCOMPARE(copy.encryption->senderVerified, std::optional<bool>(true));
        // QString copies normally share their data. Different addresses show that the copy has its
        // own, so keeping it does not hold on to the memory of the original.
        QVERIFY(copy.eventId.constData() != event.eventId.constData());
        if (event.stateKey && !event.stateKey->isEmpty())
            QVERIFY(copy.stateKey->constData() != event.stateKey->constData());
    }

    // A closed room's trimmed timeline still finds its events and their
    // relations after its events were copied.
    void aTrimmedTimelineStillFindsItsEventsAndRelations()
    {
        QTemporaryDir dir;
        auto store = await(ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("store")));
        MatrixClient client(QStringLiteral("store"), store);
        // 41 events, of which the window keeps the reaction and $e40 down to $e32. The reaction's
        // target is inside the window this time, so both ends of the relation were copied.
        client.processSync(syncWith(1, 40, QStringLiteral("s1"), {reaction(QStringLiteral("$like"), 41, QStringLiteral("$e40"))}));
        await(store->flush());

        Timeline &timeline = client.room(roomId)->timeline();
        QCOMPARE(timeline.count(), Room::closedWindow);
        QCOMPARE(timeline.find(QStringLiteral("$e40"))->body(), QStringLiteral("40"));
        // The first event beyond the window, so the limit is exact.
        QVERIFY(!timeline.find(QStringLiteral("$e31")));
        const QList<RoomEvent> reactions = timeline.relatedEvents(QStringLiteral("$e40"), RelationType::Annotation);
        QCOMPARE(reactions.size(), 1);
        QCOMPARE(reactions.first().eventId, QStringLiteral("$like"));
        // Trimming concerns the timeline alone; the room's state is still complete.
        QCOMPARE(client.room(roomId)->state().content(QStringLiteral("m.room.power_levels")).value(QLatin1String("ban")).toInt(),
                 50);
    }
};

QTEST_GUILESS_MAIN(MatrixMemoryTest)
#include "tst_matrix_memory.moc"
