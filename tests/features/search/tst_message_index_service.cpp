// MessageIndexService: what each source writes to the message cache and the
// full-text index, edits and redactions, and the once-per-account backfill.
// A real client (its sync answers replayed, no server) over a real store, and
// a real database file.

#include "../../database/database_test_support.h"
#include "../rooms/room_test_support.h"
#include "features/search/data/message_index_service.h"
#include "features/search/domain/searchable_body.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::test;
using namespace ostrel::testing;

namespace {

// Feeds Matrix events to a MessageIndexService and reads back what reached the database, through
// the message search and through plain SQL on the file. Events get in by three ways: syncs heard
// after startListening, direct calls of indexEvents, and runBackfillIfNeeded, which goes through
// the rooms the client already has. A Fixture ties a temporary database, a client and the service
// together. Sync writes end some time after the replay, so Fixture::sync waits for batchFinished,
// while the other two ways are awaited. A sync replayed before startListening, or without it, is
// left for the backfill. searchableBody, which picks the text to index, has its own table of
// cases.
const QString kRoom = QStringLiteral("!plain:localhost");
const QString kSecret = QStringLiteral("!secret:localhost");
const QString kBob = QStringLiteral("@bob:localhost");

QJsonObject member(const QString &userId, const QString &name)
{
    auto event = stateEvent(QStringLiteral("m.room.member"), {{"membership", "join"}, {"displayname", name}}, userId);
    event.insert(QStringLiteral("sender"), userId);
    return event;
}

// A Matrix edit carries its text twice: the outer body, starred, for clients that do not know
// edits, and m.new_content with the real new text. m.relates_to names the message it replaces, and
// that message's id is the one searches should return.
QJsonObject edit(const QString &eventId, const QString &target, const QString &sender, qint64 ts, const QString &body)
{
    return messageEvent(eventId, sender, ts,
                        {{"msgtype", "m.text"},
                         {"body", "* " + body},
                         {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", body}}},
                         {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", target}}}});
}

// The id of the removed message stands in the content, under "redacts".
QJsonObject redaction(const QString &eventId, const QString &target, qint64 ts)
{
    return messageEvent(eventId, kBob, ts, {{"redacts", target}}, QStringLiteral("m.room.redaction"));
}

// A logged-in client that never reaches a server: sync answers are replayed.
class ReplayedClient : public OfflineClient
{
public:
    ReplayedClient()
    {
        // The client needs a session before it has a user id and rooms to fill. Stopping the sync
        // straight afterwards leaves processSync as the way answers come in.
        await(client->init({QUrl(QStringLiteral("http://127.0.0.1:9")), ownUserId, QStringLiteral("token"), QStringLiteral("DEV")}));
        client->stopSync();
    }
};

// Members are destroyed in reverse order, so the service goes first, while the client and the
// database it works on still exist.
struct Fixture
{
    TempDatabase db;
    // The empty deleter leaves ownership with the TempDatabase; an ordinary shared_ptr would
    // delete the same database a second time.
    std::shared_ptr<OstrelDatabase> database{db.db.get(), [](OstrelDatabase *) {}};
    ReplayedClient replayed;
    std::unique_ptr<MessageIndexService> service = std::make_unique<MessageIndexService>(replayed.client, database);

    // Keeps the order of the search's rows, which the sync test relies on: newest message first.
    QStringList found(const QString &query)
    {
        QStringList ids;
        for (const auto &row : await(db->messagesDao().searchMessages(query)))
            ids.append(row.eventId);
        return ids;
    }

    // Replays the answer and waits until the service has written what it took.
    void sync(const QList<JoinedRoom> &rooms, int batches)
    {
        // Static, so the number goes on rising over all tests and each replayed answer has a sync
        // token of its own.
        static int batch = 0;
        // The spy must exist before the replay, or a batch that finishes early would go uncounted.
        QSignalSpy written(service.get(), &MessageIndexService::batchFinished);
        replayed.client->processSync(syncAnswer(rooms, {}, {}, QStringLiteral("s%1").arg(++batch)));
        // The number must match exactly. The callers count one batch for each room that has
        // messages to write: two rooms in the first sync test, one in the others.
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), batches, 5000);
    }
};

} // namespace

class TestMessageIndexService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchableBody_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<QString>("body");
        // Plain text is trimmed at both ends.
        QTest::newRow("text") << QJsonObject{{"msgtype", "m.text"}, {"body", " hello "}} << "hello";
        // The quoted lines at the top and the blank line after them repeat the message being
        // answered. Indexed, they would make every reply a hit for the question's words.
        QTest::newRow("reply fallback") << QJsonObject{{"msgtype", "m.text"}, {"body", "> <@a:x> question\n> more\n\nthe answer"}}
                                        << "the answer";
        QTest::newRow("only quote lines") << QJsonObject{{"msgtype", "m.text"}, {"body", "> quoted\n> only"}} << "";
        // Only quote lines at the very start are dropped; after "first" the ">" line is the
        // sender's own text.
        QTest::newRow("quote later is kept") << QJsonObject{{"msgtype", "m.text"}, {"body", "first\n> second"}} << "first\n> second";
        QTest::newRow("tags removed") << QJsonObject{{"msgtype", "m.notice"}, {"body", "a <b>bold</b> word"}} << "a bold word";
        // A file's body is its name, so neither the spaces nor the part that looks like a tag is
        // removed.
        QTest::newRow("file name unaltered") << QJsonObject{{"msgtype", "m.file"}, {"body", " <report>.pdf "}} << " <report>.pdf ";
        // The leading ">" stays for the same reason: the quote rule does not apply to media names.
        QTest::newRow("image") << QJsonObject{{"msgtype", "m.image"}, {"body", "> cat.png"}} << "> cat.png";
        QTest::newRow("empty") << QJsonObject{{"msgtype", "m.text"}, {"body", ""}} << "";
        QTest::newRow("absent") << QJsonObject{{"msgtype", "m.text"}} << "";
        QTest::newRow("not text") << QJsonObject{{"msgtype", "m.text"}, {"body", 5}} << "";
    }

    void searchableBody()
    {
        QFETCH(QJsonObject, content);
        QFETCH(QString, body);
        // A missing result and an empty text compare as equal here, so rows that expect "" accept
        // either.
        QCOMPARE(ostrel::searchableBody(content).value_or(QString()), body);
    }

    void syncIndexesMessagesOfJoinedRooms()
    {
        Fixture f;
        f.service->startListening();
        // Two rooms, with five events. The sticker has another event type and "$empty" has no
        // text, so three are to be stored. The second room's encryption state, not the message
        // itself, is what marks "$secret" as encrypted. Carol has no member event there, so her
        // user id stands in for a name.
        f.sync({{kRoom,
                 {member(kBob, QStringLiteral("Bobby"))},
                 {messageEvent("$text", kBob, 1000, textContent("lunch at noon")),
                  messageEvent("$sticker", kBob, 1001, {{"body", "lunch sticker"}}, QStringLiteral("m.sticker")),
                  messageEvent("$file", kBob, 1002, {{"msgtype", "m.file"}, {"body", "lunch-menu.pdf"}}),
                  messageEvent("$empty", kBob, 1003, textContent(""))}},
                {kSecret,
                 {stateEvent(QStringLiteral("m.room.encryption"), {{"algorithm", "m.megolm.v1.aes-sha2"}})},
                 {messageEvent("$secret", QStringLiteral("@carol:localhost"), 1004, textContent("lunch secret"))}}},
               2);

        // By time: 1004, 1002, 1000.
        QCOMPARE(f.found(QStringLiteral("lunch")), (QStringList{"$secret", "$file", "$text"}));
        // Each row is joined into one string of id, sender name, encrypted flag and account. In
        // SQL a null in any of them makes the whole string null, so an unset column fails the
        // comparison as well.
        QCOMPARE(queryColumn(f.db.path, QStringLiteral("SELECT event_id || ' ' || sender_display_name || ' ' || is_encrypted || ' ' || "
                                                       "account_user_id FROM cached_messages ORDER BY event_id")),
                 (QStringList{"$file Bobby 0 @me:localhost", "$secret @carol:localhost 1 @me:localhost", "$text Bobby 0 @me:localhost"}));
    }

    void editsReplaceAndRedactionsRemove()
    {
        Fixture f;
        f.service->startListening();
        f.sync({{kRoom, {}, {messageEvent("$a", kBob, 1000, textContent("budget draft")),
                             messageEvent("$b", kBob, 1001, textContent("budget final")),
                             messageEvent("$c", kBob, 1002, textContent("budget spare"))}}},
               1);
        // One answer with three cases: Bob edits his own "$a", another user tries to edit Bob's
        // "$b", and "$c" is redacted. Only the sender of a message may replace its text, so "$b"
        // keeps "budget final".
        f.sync({{kRoom, {}, {edit("$a2", "$a", kBob, 2000, "forecast draft"),
                             edit("$forged", "$b", QStringLiteral("@mallory:localhost"), 2001, "forged words"),
                             redaction("$r", "$c", 2002)}}},
               1);

        QCOMPARE(f.found(QStringLiteral("budget")), QStringList{"$b"});
        QCOMPARE(f.found(QStringLiteral("forecast")), QStringList{"$a"});
        QCOMPARE(f.found(QStringLiteral("forged")), QStringList{});
        QCOMPARE(f.found(QStringLiteral("spare")), QStringList{});
        // "$a2" and "$forged" are missing because an edit changes its target's row and gets none
        // of its own.
        QCOMPARE(queryColumn(f.db.path, QStringLiteral("SELECT event_id FROM cached_messages ORDER BY event_id")), (QStringList{"$a", "$b"}));

        // A timeline that still holds the old forms cannot bring them back.
        await(f.service->indexEvents({matrix::RoomEvent::fromJson(messageEvent("$c", kBob, 1002, textContent("budget spare")), kRoom),
                                      matrix::RoomEvent::fromJson(edit("$a1", "$a", kBob, 1500, "stale draft"), kRoom)},
                                     kRoom));
        // "$c" comes again in full after its redaction, so the removal has to be remembered. The
        // edit "$a1" is from 1500, older than the one from 2000 already applied, and must lose to
        // it.
        QCOMPARE(f.found(QStringLiteral("spare")), QStringList{});
        QCOMPARE(f.found(QStringLiteral("stale")), QStringList{});
    }

    void timelineEntryPointWritesEachEventOnce()
    {
        Fixture f;
        f.service->startListening();
        f.sync({{kRoom, {}, {messageEvent("$seen", kBob, 1000, textContent("hello from sync"))}}}, 1);
        // Marks the stored row behind the service's back: if "$seen" were written a second time,
        // its real text would replace the mark.
        runSql(f.db.path, QStringLiteral("UPDATE cached_messages SET body = 'untouched'"));

        // Newest first, as a timeline holds them: a decrypted message, an
        // edit of it, and the one sync already brought.
        const QList<matrix::RoomEvent> events{
            matrix::RoomEvent::fromJson(edit("$e2", "$decrypted", kBob, 3000, "decrypted and edited"), kSecret),
            matrix::RoomEvent::fromJson(messageEvent("$decrypted", kBob, 2000, textContent("decrypted text")), kSecret),
            matrix::RoomEvent::fromJson(messageEvent("$seen", kBob, 1000, textContent("hello from sync")), kRoom)};
        await(f.service->indexEvents(events, kSecret));

        // The edit stands before its target in the list, yet its text has to end up under the
        // target's id.
        QCOMPARE(f.found(QStringLiteral("edited")), QStringList{"$decrypted"});
        QCOMPARE(f.found(QStringLiteral("decrypted")), QStringList{"$decrypted"});
        QCOMPARE(queryColumn(f.db.path, QStringLiteral("SELECT body FROM cached_messages WHERE event_id = '$seen'")), QStringList{"untouched"});
        // "$seen" from the sync and "$decrypted"; the edit adds no entry.
        QCOMPARE(await(f.db->messagesDao().getIndexedCount()), 2);

        // After dispose a call still completes, but it must write nothing.
        f.service->dispose();
        await(f.service->indexEvents({matrix::RoomEvent::fromJson(messageEvent("$late", kBob, 4000, textContent("late")), kRoom)}, kRoom));
        QCOMPARE(f.found(QStringLiteral("late")), QStringList{});
    }

    void backfillRunsOncePerAccount()
    {
        Fixture f;
        // The service rests between groups of rooms; a millisecond keeps the test from waiting for
        // that.
        f.service->setBackfillPause(std::chrono::milliseconds(1));
        // Six rooms: two groups. Replayed before the service listens, so
        // only the backfill can index them.
        QList<JoinedRoom> rooms;
        for (int i = 0; i < 6; ++i)
            rooms.append({QStringLiteral("!r%1:localhost").arg(i), {}, {messageEvent(QStringLiteral("$m%1").arg(i), kBob, 1000 + i,
                                                                                     textContent(QStringLiteral("history %1").arg(i)))}});
        f.replayed.client->processSync(syncAnswer(rooms));

        await(f.service->runBackfillIfNeeded());
        QCOMPARE(f.found(QStringLiteral("history")).size(), 6);
        // The key holds the user id, so one account's finished backfill does not stop another's in
        // the same database.
        const QString flag = searchBackfillFlagKey(ownUserId);
        QCOMPARE(flag, QStringLiteral("search_backfill_v2_@me:localhost"));
        QCOMPARE(await(f.db->settingsDao().getSetting(flag)), std::optional<QString>(QStringLiteral("true")));

        // A later instance of the same account leaves the index alone.
        runSql(f.db.path, QStringLiteral("DELETE FROM message_search_index; DELETE FROM message_search_rowids"));
        // A new object has no memory of the first run, so only the flag in the database can hold
        // it back. The index was emptied above, and any hit would show that the backfill ran
        // again.
        MessageIndexService again(f.replayed.client, f.database);
        await(again.runBackfillIfNeeded());
        QCOMPARE(f.found(QStringLiteral("history")), QStringList{});
    }

    // A closed room keeps only its newest events in memory: the backfill
    // reads the rest of its history from the client's store.
    void backfillReadsTheStoredHistory()
    {
        Fixture f;
        QJsonArray timeline;
        for (int i = 0; i < 30; ++i)
            timeline.append(messageEvent(QStringLiteral("$old%1").arg(i), kBob, 1000 + i, textContent(QStringLiteral("archive %1").arg(i))));
        JoinedRoom room{kRoom, {}, {}};
        for (const QJsonValue &event : std::as_const(timeline))
            room.timeline.append(event);
        f.replayed.client->processSync(syncAnswer({room}, {}, {}, QStringLiteral("b1")));
        // An answer with nothing new for the room; after it the closed room should have let go of
        // its older events.
        f.replayed.client->processSync(syncAnswer({{kRoom, {}, {}}}, {}, {}, QStringLiteral("b2")));
        // Makes sure of the starting point: with all 30 events still in memory, the count at the
        // end would not prove that the store was read.
        QVERIFY(f.replayed.client->room(kRoom)->timeline().count() < 30);

        await(f.service->runBackfillIfNeeded());
        // All 30, including those the room's timeline no longer holds.
        QCOMPARE(f.found(QStringLiteral("archive")).size(), 30);
    }

    // A room restored from the store holds few of its members until it is
    // opened; the backfill still indexes each message under its sender's
    // name, and lets go of the members again.
    void backfillNamesSendersTheRoomDoesNotHold()
    {
        Fixture f;
        JoinedRoom room{kRoom, {member(kBob, QStringLiteral("Bobby"))}, {}};
        for (int i = 0; i < 3; ++i)
            room.timeline.append(messageEvent(QStringLiteral("$bob%1").arg(i), kBob, 1000 + i, textContent(QStringLiteral("early %1").arg(i))));
        // Enough newer messages of another sender that bob's fall out of memory.
        for (int i = 0; i < matrix::Room::closedWindow + 2; ++i)
            room.timeline.append(messageEvent(QStringLiteral("$carol%1").arg(i), QStringLiteral("@carol:localhost"), 2000 + i,
                                              textContent(QStringLiteral("late %1").arg(i))));
        f.replayed.client->processSync(syncAnswer({room}));
        matrix::Room *restored = f.replayed.client->room(kRoom);
        // Puts the room in the state it has after a restart, with its member details let go.
        restored->dropDetailsIfClosed();
        // The name falls back to the user id, which shows that the room does not hold "Bobby" at
        // this point.
        QCOMPARE(restored->memberDisplayName(kBob), kBob);

        await(f.service->runBackfillIfNeeded());
        // The pattern matches "$bob0" to "$bob2". DISTINCT folds them into one row only if all of
        // them carry the same name.
        QCOMPARE(queryColumn(f.db.path, QStringLiteral("SELECT DISTINCT sender_display_name FROM message_search_index WHERE event_id LIKE '$bob%'")),
                 QStringList{QStringLiteral("Bobby")});
        // The members loaded for the names must not stay behind, or a backfill would leave the
        // details of closed rooms in memory.
        QVERIFY(!restored->hasDetails());
    }

    // The room's one event is a sticker, which is not indexed. Since the flag is set only after
    // something was written, a later run can still index an account whose messages had not arrived
    // yet.
    void backfillThatWritesNothingLeavesTheFlagUnset()
    {
        Fixture f;
        f.replayed.client->processSync(syncAnswer({{kRoom, {}, {messageEvent("$s", kBob, 1000, {{"body", "x"}}, "m.sticker")}}}));
        await(f.service->runBackfillIfNeeded());
        QCOMPARE(await(f.db->settingsDao().getSetting(searchBackfillFlagKey(ownUserId))), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestMessageIndexService)
#include "tst_message_index_service.moc"
