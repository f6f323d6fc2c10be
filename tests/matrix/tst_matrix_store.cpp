/*
 * Checks what the SQLite client store keeps on disk, mostly by writing through one ClientStore and
 * reading back through another opened on the same file. Data goes in as StoreBatch values holding
 * a sync token and room deltas, either in one write() or in parts through a SyncWrite, while
 * unsent messages take a path of their own. It comes back as a summary from loadState(), with
 * details, older events and the history token loaded separately. Some tests go beneath the store
 * with a plain SqliteDb, to build older tables, read raw rows or make an insert fail.
 */
#include "matrix/client/client_context.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"
#include "matrix/store/client_store.h"
#include "matrix/store/sqlite_db.h"

#include "matrix_test_support.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel::matrix;
using ostrel::matrix::test::await;

namespace {

// The room that message(), echo() and delta() use unless a test sets another id, so their results
// fit together in one batch.
const QString roomId = QStringLiteral("!room:hs");

// The number serves as event id, timestamp and body at once, so a list of bodies shows both which
// events came back and in what order. No source JSON is set.
RoomEvent message(int n)
{
    RoomEvent event;
    event.eventId = QStringLiteral("$e%1").arg(n);
    event.roomId = roomId;
    event.type = QStringLiteral("m.room.message");
    event.sender = QStringLiteral("@a:hs");
    event.originServerTs = n;
    event.content = QJsonObject{{QStringLiteral("body"), QString::number(n)}};
    return event;
}

// The name goes into the event id, so that the "Old" and "New" room names are two events,
// "$state-m.room.nameOld" and "$state-m.room.nameNew". The state key is set but empty, as it is
// for room names and power levels, so a later event of the same type replaces the earlier one.
RoomEvent stateEvent(const QString &type, const QJsonObject &content)
{
    RoomEvent event = message(0);
    event.eventId = QStringLiteral("$state-") + type + content.value(QLatin1String("name")).toString();
    event.type = type;
    event.stateKey = QString();
    event.content = content;
    return event;
}

// An event without a body gives an empty string, not a shorter list, so a redacted event still
// shows up in its place.
QStringList bodies(const QList<RoomEvent> &events)
{
    QStringList result;
    for (const RoomEvent &event : events)
        result.append(event.body());
    return result;
}

// The client store's tables as the first version made them.
const char *const storeV1 = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE rooms(
  room_id TEXT PRIMARY KEY, membership TEXT NOT NULL, prev_batch TEXT NOT NULL DEFAULT '',
  notification_count INTEGER NOT NULL DEFAULT 0, highlight_count INTEGER NOT NULL DEFAULT 0,
  heroes TEXT NOT NULL DEFAULT '[]', joined_count INTEGER NOT NULL DEFAULT 0,
  invited_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE room_state(
  room_id TEXT NOT NULL, type TEXT NOT NULL, state_key TEXT NOT NULL, event TEXT NOT NULL,
  PRIMARY KEY(room_id, type, state_key));
CREATE TABLE timeline(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, room_id TEXT NOT NULL, event_id TEXT NOT NULL, event TEXT NOT NULL);
CREATE UNIQUE INDEX timeline_event ON timeline(room_id, event_id);
CREATE INDEX timeline_order ON timeline(room_id, seq);
CREATE TABLE receipts(
  room_id TEXT NOT NULL, user_id TEXT NOT NULL, type TEXT NOT NULL, thread_id TEXT NOT NULL,
  event_id TEXT NOT NULL, ts INTEGER NOT NULL, PRIMARY KEY(room_id, user_id, type, thread_id));
CREATE TABLE room_account_data(
  room_id TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL, PRIMARY KEY(room_id, type));
CREATE TABLE account_data(type TEXT PRIMARY KEY, content TEXT NOT NULL);
)";

// The second version: the first with each event's batch token.
const char *const storeV2 = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE rooms(
  room_id TEXT PRIMARY KEY, membership TEXT NOT NULL, prev_batch TEXT NOT NULL DEFAULT '',
  notification_count INTEGER NOT NULL DEFAULT 0, highlight_count INTEGER NOT NULL DEFAULT 0,
  heroes TEXT NOT NULL DEFAULT '[]', joined_count INTEGER NOT NULL DEFAULT 0,
  invited_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE room_state(
  room_id TEXT NOT NULL, type TEXT NOT NULL, state_key TEXT NOT NULL, event TEXT NOT NULL,
  PRIMARY KEY(room_id, type, state_key));
CREATE TABLE timeline(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, room_id TEXT NOT NULL, event_id TEXT NOT NULL, event TEXT NOT NULL,
  prev_batch TEXT);
CREATE UNIQUE INDEX timeline_event ON timeline(room_id, event_id);
CREATE INDEX timeline_order ON timeline(room_id, seq);
CREATE TABLE receipts(
  room_id TEXT NOT NULL, user_id TEXT NOT NULL, type TEXT NOT NULL, thread_id TEXT NOT NULL,
  event_id TEXT NOT NULL, ts INTEGER NOT NULL, PRIMARY KEY(room_id, user_id, type, thread_id));
CREATE TABLE room_account_data(
  room_id TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL, PRIMARY KEY(room_id, type));
CREATE TABLE account_data(type TEXT PRIMARY KEY, content TEXT NOT NULL);
)";

// A local echo of this device's, as the sender makes it.
RoomEvent echo(const QString &txnId, const QString &type, const QJsonObject &content, SendState state)
{
    // Until the server assigns an id, the transaction id stands in for it. It is repeated in the
    // unsigned data, where the server's copy of the event carries it too, and that is how the two
    // are matched.
    RoomEvent event;
    event.eventId = txnId;
    event.roomId = roomId;
    event.type = type;
    event.sender = QStringLiteral("@a:hs");
    event.originServerTs = 1000;
    event.content = content;
    event.unsignedData = QJsonObject{{QStringLiteral("transaction_id"), txnId}};
    event.sendState = state;
    return event;
}

RoomEvent textEcho(const QString &txnId, const QString &body, SendState state)
{
    return echo(txnId, QStringLiteral("m.room.message"), {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}}, state);
}

// The least a room's write needs: its id and membership. The tests fill in what they are about,
// and fields left alone mean no change to what is stored.
StoredRoomDelta delta()
{
    StoredRoomDelta room;
    room.roomId = roomId;
    room.membership = QStringLiteral("join");
    return room;
}

} // namespace

class MatrixStoreTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("store.sqlite")); }
    // Opens another store on the same file. Used inside a single expression, as in
    // await(reopen()->loadState()), the returned pointer lasts until the end of that statement, so
    // the await finishes first.
    std::shared_ptr<ClientStore> reopen() { return await(ClientStore::open(path(), QStringLiteral("test"))); }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row. The refusing trigger
    // that one row of aFailedBatchLeavesTheTokenWhereItWas puts into the file is thus gone for the
    // next.
    void init() { QFile::remove(path()); }

    void keepsTheLoginAcrossOpenings()
    {
        // A new file has no session, which is an empty result and not an error.
        QCOMPARE(await(reopen()->loadSession()).has_value(), false);
        await(reopen()->saveSession({QUrl(QStringLiteral("http://127.0.0.1:8008")), QStringLiteral("@a:hs"),
                                     QStringLiteral("syt_distinctive_test_token"), QStringLiteral("DEV")}));
        const auto session = await(reopen()->loadSession());
        QVERIFY(session);
        QCOMPARE(session->homeserver, QUrl(QStringLiteral("http://127.0.0.1:8008")));
        QCOMPARE(session->accessToken, QStringLiteral("syt_distinctive_test_token"));
        QCOMPARE(session->deviceId, QStringLiteral("DEV"));
        // The token is in the secret store, not in the file.
        for (const QString &file : {path(), path() + QStringLiteral("-wal")}) {
            // SQLite in WAL mode keeps recent writes in the "-wal" file until a checkpoint, so
            // looking at the main file alone could miss the token. A file that cannot be opened is
            // passed over, as there may be no "-wal" file at all.
            QFile contents(file);
            if (contents.open(QIODevice::ReadOnly))
                QVERIFY(!contents.readAll().contains("syt_distinctive_test_token"));
        }
        const auto store = reopen();
        await(store->clear());
        QCOMPARE(await(store->loadSession()).has_value(), false);
    }

    // An event is stored as the server sent it (members this client does not
    // read included); one changed here, or whose text claims a decryption
    // made here, is written from its values.
    void storesEventsAsTheServerSentThem()
    {
        // The member "x_unknown" is nothing the client reads. It would be lost if the event were
        // written again from its values, which makes the byte comparison below meaningful.
        RoomEvent plain = message(1);
        plain.sourceJson = R"({"type":"m.room.message","event_id":"$e1","sender":"@a:hs","origin_server_ts":1,)"
                           R"("content":{"body":"1"},"x_unknown":[1,2]})";
        // The text carries the member that marks a decryption made by this client, but the event's
        // encryption field is not set. It must come back as not decrypted, or any sender could
        // pass a message off as verified.
        RoomEvent forged = message(2);
        forged.sourceJson = R"({"type":"m.room.message","event_id":"$e2","sender":"@a:hs","origin_server_ts":2,)"
                            R"("content":{"body":"2"},"ostrel_decryption":{"sender_key":"k","device_id":"D","verified":true}})";
        // Here the source JSON is still the encrypted event while the values hold the clear
        // message. Storing the source would lose the body "3", so this one has to be written from
        // its values, with its encryption details.
        RoomEvent decrypted = message(3);
        decrypted.sourceJson = R"({"type":"m.room.encrypted","event_id":"$e3","content":{"ciphertext":"x"}})";
        decrypted.encryption = EncryptionInfo{QStringLiteral("curve"), QStringLiteral("DEV"), true};
        // A redacted copy must drop its source JSON, since the text there still has the content
        // that was taken away.
        const RoomEvent redacted = redactedCopy(message(4), message(5));
        QVERIFY(redacted.sourceJson.isEmpty());

        auto store = reopen();
        StoredRoomDelta room = delta();
        room.timeline = {plain, forged, decrypted};
        await(store->beginSyncWrite().finish({QStringLiteral("s1"), {room}, {}, {}}));

        // A second connection reads the row as it lies in the file, without the store's decoding.
        // The finish() above was awaited, so the row is committed by now.
        SqliteDb db(path());
        SqliteStatement select = db.prepare("SELECT event FROM timeline WHERE event_id = ?1");
        select.bind(1, QStringLiteral("$e1"));
        QVERIFY(select.step());
        QCOMPARE(select.bytes(0), plain.sourceJson);

        // The same events through the store's own decoding: order and bodies hold for all three,
        // and only the last counts as decrypted.
        const StoredState state = await(reopen()->loadState());
        const QList<RoomEvent> &restored = state.rooms.first().timeline;
        QCOMPARE(bodies(restored), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        QVERIFY(!restored.at(0).encryption);
        QVERIFY(!restored.at(1).encryption);
        QCOMPARE(restored.at(2).type, QStringLiteral("m.room.message"));
        QVERIFY(restored.at(2).encryption && restored.at(2).encryption->senderVerified == true);
    }

    // Many rooms are decoded on several threads: each still gets its own
    // summary and newest events, oldest first.
    void restoresTheSummariesOfManyRooms()
    {
        auto store = reopen();
        StoreBatch batch{QStringLiteral("s1"), {}, {}, {}};
        // Each room gets two events more than a restart restores, so the test also shows that the
        // oldest two are left out. Multiplying by 100 keeps numbers apart between rooms: with five
        // restored events, room 3 stores 300 to 306 and gets back 302 to 306.
        for (int n = 0; n < 300; ++n) {
            StoredRoomDelta room = delta();
            room.roomId = QStringLiteral("!room%1:hs").arg(n);
            room.state = {stateEvent(QStringLiteral("m.room.name"), {{QStringLiteral("name"), QString::number(n)}})};
            for (int m = 0; m < ClientStore::restoredEvents + 2; ++m)
                room.timeline.append(message(n * 100 + m));
            batch.rooms.append(room);
        }
        await(store->beginSyncWrite().finish(batch));
        const StoredState state = await(reopen()->loadState());
        QCOMPARE(state.rooms.size(), 300);
        for (const StoredRoom &room : state.rooms) {
            // The rooms need not come back in the order written, so the number is read from the
            // id: "!room42:hs" without its first five characters is "42:hs", and the part before
            // the colon is 42. Name and events are then checked against that number, which would
            // show up data mixed between rooms.
            const int n = room.roomId.mid(5).section(u':', 0, 0).toInt();
            QCOMPARE(room.state.size(), 1);
            QCOMPARE(room.state.first().content.value(QLatin1String("name")).toString(), QString::number(n));
            QStringList expected;
            for (int m = 2; m < ClientStore::restoredEvents + 2; ++m)
                expected.append(QString::number(n * 100 + m));
            QCOMPARE(bodies(room.timeline), expected);
        }
    }

    void restoresWhatSyncsWrote()
    {
        auto store = reopen();
        StoredRoomDelta first = delta();
        first.state = {stateEvent(QStringLiteral("m.room.name"), {{QStringLiteral("name"), QStringLiteral("Old")}}),
                       stateEvent(QStringLiteral("m.room.power_levels"), {{QStringLiteral("ban"), 50}})};
        RoomEvent decrypted = message(2);
        // Verification is set to false, not left unset, to check below that the store keeps the
        // two apart.
        decrypted.encryption = EncryptionInfo{QStringLiteral("curve"), QStringLiteral("DEV"), false};
        first.timeline = {message(1), decrypted};
        first.prevBatch = QStringLiteral("p1");
        first.unreadCounts = UnreadCounts{3, 1};
        first.heroes = QStringList{QStringLiteral("@b:hs")};
        first.receipts = {{QStringLiteral("$e1"), QStringLiteral("@b:hs"), QStringLiteral("m.read"), {}, 10}};
        first.accountData = {{QStringLiteral("m.fully_read"), {{QStringLiteral("event_id"), QStringLiteral("$e1")}}}};
        // Neither write is awaited. Dropping the store and opening the file again must still show
        // both.
        store->write({QStringLiteral("s1"), {first}, {{QStringLiteral("m.direct"), {{QStringLiteral("@b:hs"), QJsonArray{roomId}}}}}, {}});

        // Only what changed is filled in. The token "p1", the unread counts and the heroes from
        // the first write must survive this one.
        StoredRoomDelta second = delta();
        second.state = {stateEvent(QStringLiteral("m.room.name"), {{QStringLiteral("name"), QStringLiteral("New")}})};
        second.timeline = {message(3)};
        // The same event id with its content gone, handed over as a changed event and not as a new
        // one. It must replace the stored event in place, so the bodies read back are empty, "2"
        // and "3".
        RoomEvent redacted = message(1);
        redacted.content = {};
        second.changedEvents = {redacted};
        // A newer receipt of the same user and type replaces the older one, so a single receipt
        // for "$e3" is left.
        second.receipts = {{QStringLiteral("$e3"), QStringLiteral("@b:hs"), QStringLiteral("m.read"), {}, 30}};
        store->write({QStringLiteral("s2"), {second}, {}, {}});
        store.reset();

        // At start only the summary: the power levels and receipts come
        // with the details.
        const StoredState state = await(reopen()->loadState());
        QCOMPARE(state.nextBatch, QStringLiteral("s2"));
        QCOMPARE(state.rooms.size(), 1);
        const StoredRoom &room = state.rooms.first();
        // The second name has replaced the first, and the power levels are held back, so one state
        // event remains.
        QCOMPARE(room.state.size(), 1);
        QCOMPARE(room.state.first().content.value(QLatin1String("name")).toString(), QStringLiteral("New"));
        QCOMPARE(bodies(room.timeline), (QStringList{QString(), QStringLiteral("2"), QStringLiteral("3")}));
        QCOMPARE(room.prevBatch, QStringLiteral("p1"));
        QCOMPARE(room.unreadCounts, (UnreadCounts{3, 1}));
        QCOMPARE(room.heroes, QStringList{QStringLiteral("@b:hs")});
        QCOMPARE(room.accountData.first().type, QStringLiteral("m.fully_read"));
        QCOMPARE(state.accountData.first().type, QStringLiteral("m.direct"));
        const RoomDetails details = await(reopen()->loadRoomDetails(roomId));
        // The details hold the full state: the current name and the power levels.
        QCOMPARE(details.state.size(), 2);
        QCOMPARE(details.receipts.size(), 1);
        QCOMPARE(details.receipts.first().eventId, QStringLiteral("$e3"));
        // A decrypted event comes back as decrypted, with how it was.
        const std::optional<RoomEvent> restored = await(reopen()->loadEvent(roomId, QStringLiteral("$e2")));
        QCOMPARE(restored->body(), QStringLiteral("2"));
        QVERIFY(restored->encryption);
        QCOMPARE(restored->encryption->deviceId, QStringLiteral("DEV"));
        // Compared with a filled optional, so a value that came back unset would fail here.
        QCOMPARE(restored->encryption->senderVerified, std::optional<bool>(false));
        QVERIFY(!room.timeline.first().encryption);
    }

    void keepsOnlyTheNewestEventsAndDropsThemAtAGap()
    {
        auto store = reopen();
        StoredRoomDelta many = delta();
        // With a window of 100 this writes events 1 to 120, more than the store keeps for a room.
        for (int n = 1; n <= ClientStore::timelineWindow + 20; ++n)
            many.timeline.append(message(n));
        store->write({QStringLiteral("s1"), {many}, {}, {}});
        StoredRoomDelta more = delta();
        more.timeline = {message(500)};
        store->write({QStringLiteral("s2"), {more}, {}, {}});
        const QList<RoomEvent> newest = await(store->loadState()).rooms.first().timeline;
        // The summary brings the five newest, oldest first. Event 500 follows directly on 120
        // because order is that of arrival, not of any number in the event.
        QCOMPARE(bodies(newest), (QStringList{QStringLiteral("117"), QStringLiteral("118"), QStringLiteral("119"),
                                              QStringLiteral("120"), QStringLiteral("500")}));
        // The limit of 1000 is beyond what is stored, so this returns all that is left before
        // event 500. The window holds 22 to 120 plus 500, which makes 99 older events, and these
        // come newest first, unlike the summary's.
        const QList<RoomEvent> older = await(store->loadEventsBefore(roomId, QStringLiteral("$e500"), 1000));
        QCOMPARE(older.size(), ClientStore::timelineWindow - 1);
        QCOMPARE(older.first().body(), QStringLiteral("120"));
        QCOMPARE(older.last().body(), QStringLiteral("22"));

        // A reset marks a gap between the stored events and the new ones. Keeping the old would
        // show them as if they directly preceded event 900, so they are dropped and nothing is
        // found before it.
        StoredRoomDelta gap = delta();
        gap.resetTimeline = true;
        gap.timeline = {message(900)};
        store->write({QStringLiteral("s3"), {gap}, {}, {}});
        QCOMPARE(bodies(await(store->loadState()).rooms.first().timeline), QStringList{QStringLiteral("900")});
        QVERIFY(await(store->loadEventsBefore(roomId, QStringLiteral("$e900"), 10)).isEmpty());
    }

    // Where the server's history goes on: before the oldest batch the store
    // keeps whole. A batch the trim cut into would skip its dropped events.
    void pagesOnFromTheOldestBatchKeptWhole()
    {
        auto store = reopen();
        // The token belongs to the whole batch and points to the history before its first event.
        const auto write = [&](const QString &token, int first, int last, bool gap = false) {
            StoredRoomDelta batch = delta();
            batch.resetTimeline = gap;
            batch.prevBatch = token;
            for (int n = first; n <= last; ++n)
                batch.timeline.append(message(n));
            store->write({QStringLiteral("s-") + token, {batch}, {}, {}});
        };
        // Together 90 events, within the window of 100, so the first batch is whole and its token
        // stands.
        write(QStringLiteral("t1"), 1, 60);
        write(QStringLiteral("t2"), 61, 90);
        QCOMPARE(await(store->loadHistoryToken(roomId)), QStringLiteral("t1"));
        // The summary loaded at start must give the same token as the separate query.
        QCOMPARE(await(reopen()->loadState()).rooms.first().prevBatch, QStringLiteral("t1"));
        // Now 130 events have come in and 31 to 130 are kept. Paging from "t1" would go on before
        // event 1 and never bring back 1 to 30. Paging from "t2" goes on before event 61: it
        // repeats 31 to 60, which are stored, and then reaches the dropped ones.
        write(QStringLiteral("t3"), 91, 130); // the trim cuts into the first batch
        QCOMPARE(await(store->loadHistoryToken(roomId)), QStringLiteral("t2"));
        // Events 131 to 231 are 101, one more than the window, so this batch pushes out all
        // earlier ones and is itself cut. With no whole batch left, the newest token is the one
        // expected.
        write(QStringLiteral("t4"), 131, 131 + ClientStore::timelineWindow); // longer than the store keeps
        QCOMPARE(await(store->loadHistoryToken(roomId)), QStringLiteral("t4"));
        // After a gap the earlier batches are gone, so the new batch's token counts although the
        // batch is short.
        write(QStringLiteral("t5"), 900, 905, true);
        QCOMPARE(await(store->loadHistoryToken(roomId)), QStringLiteral("t5"));
        QCOMPARE(await(reopen()->loadState()).rooms.first().prevBatch, QStringLiteral("t5"));
    }

    // A file of the first version, whose events carry no batch token, opens
    // with its rows and pages on from the newest batch's token.
    void opensAFileOfTheFirstVersion()
    {
        {
            // The inner block closes this connection before the store opens the file and upgrades
            // it.
            SqliteDb old(path());
            old.exec(storeV1);
            // The token is in the rooms row alone, as this timeline table has no column for one.
            // SQLite's user_version is a number kept in the file's header; setting it to 1 marks
            // the file as having the first version's tables.
            old.exec("INSERT INTO rooms(room_id, membership, prev_batch) VALUES ('!r:hs', 'join', 'newest');"
                     "INSERT INTO timeline(room_id, event_id, event) VALUES ('!r:hs', '$e1', "
                     "'{\"type\":\"m.room.message\",\"event_id\":\"$e1\",\"sender\":\"@a:hs\",\"content\":{\"body\":\"1\"}}');"
                     "PRAGMA user_version = 1;");
        }
        auto store = reopen();
        const StoredState state = await(store->loadState());
        QCOMPARE(state.rooms.size(), 1);
        QCOMPARE(bodies(state.rooms.first().timeline), QStringList{QStringLiteral("1")});
        QCOMPARE(state.rooms.first().prevBatch, QStringLiteral("newest"));
        // This batch goes to the room "!room:hs", not to the old file's "!r:hs". It shows that the
        // upgraded timeline table takes events with a batch token and finds the token again.
        StoredRoomDelta batch = delta();
        batch.prevBatch = QStringLiteral("t2");
        batch.timeline = {message(2)};
        store->write({QStringLiteral("s2"), {batch}, {}, {}});
        QCOMPARE(await(store->loadHistoryToken(roomId)), QStringLiteral("t2"));
    }

    // A file of the second version opens with its rows and keeps unsent
    // sends from then on.
    void opensAFileOfTheSecondVersion()
    {
        {
            SqliteDb old(path());
            old.exec(storeV2);
            // The rooms row and the event carry different tokens, so the check for "p1" below
            // shows that the event's token wins over the room's "newest".
            old.exec("INSERT INTO rooms(room_id, membership, prev_batch) VALUES ('!room:hs', 'join', 'newest');"
                     "INSERT INTO timeline(room_id, event_id, event, prev_batch) VALUES ('!room:hs', '$e1', "
                     "'{\"type\":\"m.room.message\",\"event_id\":\"$e1\",\"sender\":\"@a:hs\",\"content\":{\"body\":\"1\"}}', 'p1');"
                     "PRAGMA user_version = 2;");
        }
        auto store = reopen();
        StoredState state = await(store->loadState());
        QCOMPARE(state.rooms.size(), 1);
        QCOMPARE(bodies(state.rooms.first().timeline), QStringList{QStringLiteral("1")});
        QCOMPARE(state.rooms.first().prevBatch, QStringLiteral("p1"));
        // Files of this version had no place for unsent messages, so the list starts out empty.
        QVERIFY(state.rooms.first().unsent.isEmpty());
        // Not awaited, yet the store opened next must see it.
        store->writeUnsent(roomId, {textEcho(QStringLiteral("t1"), QStringLiteral("hello?"), SendState::Failed)});
        state = await(reopen()->loadState());
        QCOMPARE(bodies(state.rooms.first().unsent), QStringList{QStringLiteral("hello?")});
    }

    // What the user sent that never reached the server comes back after a
    // restart, failed and ready to retry under its transaction id; what
    // was sent, reactions, edits and files whose upload never finished do
    // not; a send that goes (sent, dropped, or seen from the server) leaves
    // the store too.
    void keepsUnsentMessagesAcrossARestart()
    {
        auto store = reopen();
        // Writes the room itself first, so that there is a stored room to restore from and to
        // attach the unsent messages to.
        await(store->beginSyncWrite().finish({QStringLiteral("s1"), {delta()}, {}, {}}));
        // The two images differ only in the "url" member, which is there once the upload is done.
        // Without it a retry after the restart would have nothing to point to.
        const QJsonObject notUploaded{{QStringLiteral("msgtype"), QStringLiteral("m.image")}, {QStringLiteral("body"), QStringLiteral("cat.png")}};
        QJsonObject uploaded = notUploaded;
        uploaded.insert(QStringLiteral("url"), QStringLiteral("mxc://hs/cat"));
        const QJsonObject edit{{QStringLiteral("body"), QStringLiteral("* fixed")},
                               {QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                                                            {QStringLiteral("event_id"), QStringLiteral("$e1")}}}};
        const QJsonObject reaction{{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                                {QStringLiteral("event_id"), QStringLiteral("$e1")},
                                                                                {QStringLiteral("key"), QStringLiteral("👍")}}}};
        {
            // The block stands for the first run of the client: room and context are gone before
            // the file is opened again.
            ClientContext context(store);
            Room room(roomId, context);
            room.restore(await(store->loadState()).rooms.first());
            Timeline &timeline = room.timeline();
            // Of these seven, three must come back: "t1", a failed text, "t6", an uploaded image,
            // and "t7", still being sent. The others are a message delivered below, a reaction, an
            // edit and an image without its upload.
            timeline.addPending(textEcho(QStringLiteral("t1"), QStringLiteral("first"), SendState::Failed));
            timeline.addPending(textEcho(QStringLiteral("t2"), QStringLiteral("delivered"), SendState::Sending));
            timeline.addPending(echo(QStringLiteral("t3"), QStringLiteral("m.reaction"), reaction, SendState::Failed));
            timeline.addPending(echo(QStringLiteral("t4"), QStringLiteral("m.room.message"), edit, SendState::Failed));
            timeline.addPending(echo(QStringLiteral("t5"), QStringLiteral("m.room.message"), notUploaded, SendState::Failed));
            timeline.addPending(echo(QStringLiteral("t6"), QStringLiteral("m.room.message"), uploaded, SendState::Failed));
            timeline.addPending(textEcho(QStringLiteral("t7"), QStringLiteral("on its way"), SendState::Sending));
            // The server has accepted this message under the id "$sent", so it no longer counts as
            // unsent and must leave the store.
            timeline.updatePending(QStringLiteral("t2"), SendState::Sent, QStringLiteral("$sent"));
        }
        // The timeline's changes reach the store as queued writes; this waits for them before
        // another store reads the file.
        await(store->flush());

        store = reopen();
        const StoredRoom stored = await(store->loadState()).rooms.first();
        // The order is the one the messages were added in. There is one "cat.png", that of "t6".
        QCOMPARE(bodies(stored.unsent), (QStringList{QStringLiteral("first"), QStringLiteral("cat.png"), QStringLiteral("on its way")}));
        ClientContext context(store);
        Room room(roomId, context);
        room.restore(stored);
        QCOMPARE(room.timeline().count(), 3);
        // Index 0 is the newest, so the message added last comes first.
        QCOMPARE(room.timeline().at(0).body(), QStringLiteral("on its way"));
        for (const RoomEvent &restored : room.timeline().pendingEvents()) {
            // "t7" was stored while being sent. No request is running for it after a restart, so
            // it too must come back as failed, or it would wait for an answer that cannot come.
            QCOMPARE(restored.sendState, SendState::Failed);
            // Each must be found by its transaction id, the key that retrying and discarding go
            // by.
            QVERIFY(room.timeline().pending(restored.transactionId()));
        }

        // Dropped, and the server's copy of another arriving with a sync.
        room.sender().discard(QStringLiteral("t1"));
        // The server's copy has another id and another body than the echo "on its way". The
        // transaction id in its unsigned data is all that ties them together.
        RoomEvent arrived = message(2);
        arrived.unsignedData = QJsonObject{{QStringLiteral("transaction_id"), QStringLiteral("t7")}};
        room.timeline().appendSyncBatch({arrived}, false, QString());
        await(store->flush());
        QCOMPARE(bodies(await(reopen()->loadState()).rooms.first().unsent), QStringList{QStringLiteral("cat.png")});
        room.sender().discard(QStringLiteral("t6"));
        await(store->flush());
        QVERIFY(await(reopen()->loadState()).rooms.first().unsent.isEmpty());
    }

    // A sync's write is all or nothing, handed over in parts or not, its
    // encryption records included: when any part cannot be written, the
    // token stays at the last sync written and no part of this one is kept.
    void aFailedBatchLeavesTheTokenWhereItWas_data()
    {
        QTest::addColumn<QByteArray>("refusedTable");
        // The first row refuses the part handed over early, the second the encryption records that
        // come with the last part.
        QTest::newRow("room events") << QByteArray("timeline");
        QTest::newRow("encryption state") << QByteArray("crypto_devices");
    }

    void aFailedBatchLeavesTheTokenWhereItWas()
    {
        QFETCH(QByteArray, refusedTable);
        auto store = reopen();
        // A first sync goes through, so there is a token, "s1", for the failed one to leave in
        // place.
        await(store->beginSyncWrite().finish({QStringLiteral("s1"), {delta()}, {}, {}}));
        // From here on SQLite aborts every insert into the chosen table, through a trigger added
        // by a second connection. The table name is joined into the text because SQL takes no
        // bound parameters for names.
        SqliteDb(path()).exec(("CREATE TRIGGER refuse BEFORE INSERT ON " + refusedTable
                               + " BEGIN SELECT RAISE(ABORT, 'disk full'); END").constData());
        StoredRoomDelta room = delta();
        room.timeline = {message(1)};
        StoreBatch last{QStringLiteral("s2"), {}, {}, {}};
        // Without a device to write there would be no insert into crypto_devices, and the second
        // row would have nothing to refuse.
        last.crypto.devices = {{QStringLiteral("@a:hs"), QStringLiteral("DEV"), {}, false}};
        SyncWrite write = store->beginSyncWrite();
        // An early part has no sync token. The token comes with the last part, so that it is
        // written together with all the rest or not at all.
        write.append({{}, {room}, {}, {}});
        bool refused = false;
        try {
            await(write.finish(last));
        } catch (const MatrixError &error) {
            // An error from another layer leaves this false, so the test passes on a storage error
            // alone.
            refused = error.layer() == ErrorLayer::Storage;
        }
        QVERIFY(refused);
        const StoredState state = await(reopen()->loadState());
        QCOMPARE(state.nextBatch, QStringLiteral("s1"));
        // In the second row the message's own insert was not refused. It must be undone all the
        // same, because a later part of the sync failed.
        QVERIFY(state.rooms.first().timeline.isEmpty());
    }

    // A sync given up half way (the session ended, the client went) leaves
    // nothing of it behind, and the store goes on serving.
    void anAbandonedSyncWriteLeavesNothing()
    {
        auto store = reopen();
        await(store->beginSyncWrite().finish({QStringLiteral("s1"), {delta()}, {}, {}}));
        {
            // The write goes out of scope without finish(), which stands for a client that stops
            // in the middle of a sync.
            SyncWrite write = store->beginSyncWrite();
            StoredRoomDelta room = delta();
            room.timeline = {message(1)};
            write.append({{}, {room}, {}, {}});
        }
        // Read through the same store, not a new one: the abandoned write must not leave the
        // connection stuck in an open transaction.
        const StoredState state = await(store->loadState());
        QCOMPARE(state.nextBatch, QStringLiteral("s1"));
        QVERIFY(state.rooms.first().timeline.isEmpty());
    }
};

QTEST_GUILESS_MAIN(MatrixStoreTest)
#include "tst_matrix_store.moc"
