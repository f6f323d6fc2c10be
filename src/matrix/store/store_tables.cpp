/*
 * Holds the SQL of a client's file and turns rows into the store's types and back. Reads prepare
 * their own statements, while a batch shares one BatchStatements and takes each room through its
 * row, its events and its extras. Events are kept as JSON text, written by eventText and read by
 * eventOf, so a change to one needs the other; unsent events bypass both. The seq column carries
 * the timeline's order for trimming, paging and the history token. createSchema must come before
 * the other functions. writeBatch leaves the transaction to its caller; writeSession, writeUnsent
 * and clearAll open their own and cannot run inside another.
 */
#include "matrix/store/store_tables.h"

#include "matrix/store/client_store.h"
#include "matrix/store/sqlite_db.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

namespace ostrel::matrix::store_tables {

namespace {

// Written into the file's user_version. createSchema decides on an upgrade by looking at the
// table's columns, not at this number.
constexpr int schemaVersion = 3;
// A start decodes its stored summary events on one thread per this many rooms.
constexpr qsizetype roomsPerDecodingThread = 128;

// Runs at every open, so each statement must do nothing when its table or index exists. For that
// reason a column added here does not reach an existing table and needs an ALTER in createSchema
// as well. AUTOINCREMENT never gives a seq twice, so a later insert always has the higher one,
// even after rows were deleted.
const char *const schema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS rooms(
  room_id TEXT PRIMARY KEY, membership TEXT NOT NULL, prev_batch TEXT NOT NULL DEFAULT '',
  notification_count INTEGER NOT NULL DEFAULT 0, highlight_count INTEGER NOT NULL DEFAULT 0,
  heroes TEXT NOT NULL DEFAULT '[]', joined_count INTEGER NOT NULL DEFAULT 0,
  invited_count INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS room_state(
  room_id TEXT NOT NULL, type TEXT NOT NULL, state_key TEXT NOT NULL, event TEXT NOT NULL,
  PRIMARY KEY(room_id, type, state_key));
CREATE TABLE IF NOT EXISTS timeline(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, room_id TEXT NOT NULL, event_id TEXT NOT NULL, event TEXT NOT NULL,
  prev_batch TEXT);
CREATE UNIQUE INDEX IF NOT EXISTS timeline_event ON timeline(room_id, event_id);
CREATE INDEX IF NOT EXISTS timeline_order ON timeline(room_id, seq);
CREATE TABLE IF NOT EXISTS receipts(
  room_id TEXT NOT NULL, user_id TEXT NOT NULL, type TEXT NOT NULL, thread_id TEXT NOT NULL,
  event_id TEXT NOT NULL, ts INTEGER NOT NULL, PRIMARY KEY(room_id, user_id, type, thread_id));
CREATE TABLE IF NOT EXISTS room_account_data(
  room_id TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL, PRIMARY KEY(room_id, type));
CREATE TABLE IF NOT EXISTS account_data(type TEXT PRIMARY KEY, content TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS unsent_events(
  room_id TEXT NOT NULL, position INTEGER NOT NULL, event TEXT NOT NULL, PRIMARY KEY(room_id, position));
)";

QByteArray toText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that is not a JSON object gives an empty object, not an error.
QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// How this client decrypted an event, kept beside it so that a stored
// decrypted event is shown again without decrypting it anew.
const QLatin1String kDecryption("ostrel_decryption");

QByteArray eventText(const RoomEvent &event)
{
    // The server's own text, unless it could pass for a decryption made here.
    if (!event.encryption && !event.sourceJson.isEmpty() && !event.sourceJson.contains(kDecryption.latin1()))
        return event.sourceJson;
    // Reached for events decrypted here, for those without source text and for those whose text
    // contains the marker; the JSON is then rebuilt from the event.
    QJsonObject json = event.toJson();
    if (const std::optional<EncryptionInfo> &info = event.encryption) {
        QJsonObject decryption{{QStringLiteral("sender_key"), info->senderKey}, {QStringLiteral("device_id"), info->deviceId}};
        // The member is left out when the verification is unknown, so that eventOf can tell three
        // cases apart: true, false and no value.
        if (info->senderVerified)
            decryption.insert(QStringLiteral("verified"), *info->senderVerified);
        json.insert(kDecryption, decryption);
    }
    return toText(json);
}

RoomEvent eventOf(const QByteArray &text, const QString &roomId)
{
    const QJsonObject json = objectOf(text);
    RoomEvent event = RoomEvent::fromJson(json, roomId);
    // Undoes eventText: the extra member becomes event.encryption again. An event stored without
    // it keeps whatever fromJson set.
    const QJsonValue decryption = json.value(kDecryption);
    if (decryption.isObject()) {
        const QJsonObject info = decryption.toObject();
        const QJsonValue verified = info.value(QLatin1String("verified"));
        event.encryption = EncryptionInfo{info.value(QLatin1String("sender_key")).toString(),
                                          info.value(QLatin1String("device_id")).toString(),
                                          verified.isBool() ? std::optional<bool>(verified.toBool()) : std::nullopt};
    }
    return event;
}

QString readMeta(SqliteDb &db, const char *key)
{
    SqliteStatement select = db.prepare("SELECT value FROM meta WHERE key = ?1");
    select.bind(1, QByteArray(key));
    // A missing key reads as an empty string, so callers cannot tell it from a stored empty value.
    return select.step() ? select.text(0) : QString();
}

void writeMeta(SqliteStatement &upsert, const char *key, const QString &value)
{
    // run() resets the statement, so one upsert serves several keys in a row.
    upsert.bind(1, QByteArray(key)).bind(2, value).run();
}

// Where the server's history goes on from the room's stored events: the
// token of the oldest batch kept whole, else that of the newest batch (which
// pages back over stored events again).
#define HISTORY_TOKEN_OF(room)                                                                              \
    "COALESCE((SELECT prev_batch FROM timeline WHERE room_id = " room " AND prev_batch IS NOT NULL "        \
    "ORDER BY seq LIMIT 1), (SELECT prev_batch FROM rooms WHERE room_id = " room "), '')"

QHash<QString, StoredRoom> readRooms(SqliteDb &db)
{
    QHash<QString, StoredRoom> rooms;
    // Suppose a room's rows are seq 5 without a token, seq 8 with "b" and seq 12 with "c": the
    // result is "b". Once trimming has deleted seq 8, its token goes with it and "c" is the
    // answer. Only when no row has a token does the one in rooms count.
    SqliteStatement select = db.prepare(
        "SELECT room_id, membership, " HISTORY_TOKEN_OF("rooms.room_id") ", notification_count, highlight_count, heroes, "
        "joined_count, invited_count FROM rooms");
    while (select.step()) {
        StoredRoom room;
        room.roomId = select.text(0);
        room.membership = select.text(1);
        room.prevBatch = select.text(2);
        room.unreadCounts = {select.integer(3), select.integer(4)};
        // Heroes are stored as a JSON array of user ids; text that does not parse gives none.
        for (const QJsonValue &hero : QJsonDocument::fromJson(select.bytes(5)).array())
            room.heroes.append(hero.toString());
        room.joinedMemberCount = select.integer(6);
        room.invitedMemberCount = select.integer(7);
        rooms.insert(room.roomId, room);
    }
    return rooms;
}

// The state a room's summary is made of (its heroes' member events aside),
// with a space's children, which the space filters and their unread counts
// need from the start.
const char *const summaryStateQuery =
    "SELECT event FROM room_state WHERE room_id = ?1 AND type IN ('m.room.name', 'm.room.avatar', "
    "'m.room.canonical_alias', 'm.room.topic', 'm.room.encryption', 'm.room.create', 'm.room.tombstone', "
    "'m.room.join_rules', 'm.space.child')";

// One user's member event in a room.
const char *const memberQuery =
    "SELECT event FROM room_state WHERE room_id = ?1 AND type = 'm.room.member' AND state_key = ?2";

// Appends the events of every row of `select` (first column the event).
void appendEvents(SqliteStatement &select, const QString &roomId, QList<RoomEvent> &events)
{
    while (select.step())
        events.append(eventOf(select.bytes(0), roomId));
    // Without the reset, the next bind on this statement would fail; callers loop over rooms or
    // users with one statement.
    select.reset();
}

// The stored texts of one room's summary events, read before they are
// decoded.
struct SummaryTexts
{
    // Points into the hash being filled, so no room may be inserted or removed until decoding has
    // ended.
    StoredRoom *room;
    QList<QByteArray> state;
    QList<QByteArray> timeline; // newest first
};

void appendTexts(SqliteStatement &select, QList<QByteArray> &texts)
{
    while (select.step())
        texts.append(select.bytes(0));
    select.reset();
}

// Decodes the texts into their rooms' events, the timeline oldest first.
void decodeSummaries(const std::vector<SummaryTexts> &texts)
{
    // A room is in one batch only, so threads decoding different batches never write to the same
    // room.
    for (const SummaryTexts &read : texts) {
        StoredRoom &room = *read.room;
        for (const QByteArray &text : read.state)
            room.state.append(eventOf(text, room.roomId));
        // The query gave the newest first, say e5, e4, e3; walking backwards appends e3, e4, e5.
        for (auto text = read.timeline.crbegin(); text != read.timeline.crend(); ++text)
            room.timeline.append(eventOf(*text, room.roomId));
    }
}

// What the room list needs of each room: the summary state (all of it for an
// invite, which has little), the heroes' member events, the newest events
// and the room account data. Decoding is most of the work: each batch of
// rooms read is decoded on a thread of its own while the next is read.
void readSummaries(SqliteDb &db, QHash<QString, StoredRoom> &rooms)
{
    SqliteStatement summaryState = db.prepare(summaryStateQuery);
    SqliteStatement allState = db.prepare("SELECT event FROM room_state WHERE room_id = ?1");
    SqliteStatement member = db.prepare(memberQuery);
    SqliteStatement newest = db.prepare("SELECT event FROM timeline WHERE room_id = ?1 ORDER BY seq DESC LIMIT ?2");
    std::vector<std::future<void>> decoding;
    std::vector<SummaryTexts> batch;
    // All SQL stays on this thread; the decoding threads get only texts already copied out of
    // SQLite. If a read throws, the futures from std::async wait for their threads when they are
    // destroyed, so none outlives `rooms`.
    for (StoredRoom &room : rooms) {
        SummaryTexts &read = batch.emplace_back(SummaryTexts{&room, {}, {}});
        // Both statements take the room id as their only parameter, so the binding below fits
        // either.
        SqliteStatement &state = room.membership == QLatin1String("invite") ? allState : summaryState;
        state.bind(1, room.roomId);
        appendTexts(state, read.state);
        // Heroes' member events join the state texts. For an invite all state was read already, so
        // a hero's event stored there is appended a second time.
        for (const QString &hero : std::as_const(room.heroes)) {
            member.bind(1, room.roomId).bind(2, hero);
            appendTexts(member, read.state);
        }
        newest.bind(1, room.roomId).bind(2, qint64(ClientStore::restoredEvents));
        appendTexts(newest, read.timeline);
        // A full batch is moved to its thread and an empty one takes its place. With 300 rooms,
        // two batches of 128 go to threads and the last 44 stay in `batch`.
        if (qsizetype(batch.size()) == roomsPerDecodingThread)
            decoding.push_back(std::async(std::launch::async, decodeSummaries, std::exchange(batch, {})));
    }
    // The rest, possibly nothing, is decoded here while the other threads finish.
    decodeSummaries(batch);
    // get() waits for a thread and rethrows its exception. The loops below change the same rooms,
    // so they must come after it.
    for (std::future<void> &decoded : decoding)
        decoded.get();
    // Ordering by position gives back the oldest first, as writeUnsent numbered them. Rows of a
    // room missing from `rooms` are passed over.
    SqliteStatement unsent = db.prepare("SELECT room_id, event FROM unsent_events ORDER BY room_id, position");
    while (unsent.step()) {
        const auto room = rooms.find(unsent.text(0));
        if (room != rooms.end())
            room->unsent.append(RoomEvent::fromJson(objectOf(unsent.bytes(1)), room->roomId));
    }
    SqliteStatement data = db.prepare("SELECT room_id, type, content FROM room_account_data");
    while (data.step()) {
        const auto room = rooms.find(data.text(0));
        if (room != rooms.end())
            room->accountData.append({data.text(1), objectOf(data.bytes(2))});
    }
}

// The statements of one batch, prepared once per transaction.
struct BatchStatements
{
    explicit BatchStatements(SqliteDb &db)
        : insertRoom(db.prepare("INSERT OR IGNORE INTO rooms(room_id, membership) VALUES (?1, ?2)"))
        , setMembership(db.prepare("UPDATE rooms SET membership = ?2 WHERE room_id = ?1"))
        , setPrevBatch(db.prepare("UPDATE rooms SET prev_batch = ?2 WHERE room_id = ?1"))
        , setCounts(db.prepare("UPDATE rooms SET notification_count = ?2, highlight_count = ?3 WHERE room_id = ?1"))
        , setHeroes(db.prepare("UPDATE rooms SET heroes = ?2 WHERE room_id = ?1"))
        , setJoined(db.prepare("UPDATE rooms SET joined_count = ?2 WHERE room_id = ?1"))
        , setInvited(db.prepare("UPDATE rooms SET invited_count = ?2 WHERE room_id = ?1"))
        , deleteState(db.prepare("DELETE FROM room_state WHERE room_id = ?1"))
        , upsertState(db.prepare("INSERT OR REPLACE INTO room_state(room_id, type, state_key, event) VALUES (?1, ?2, ?3, ?4)"))
        , deleteTimeline(db.prepare("DELETE FROM timeline WHERE room_id = ?1"))
        , insertEvent(db.prepare("INSERT OR REPLACE INTO timeline(room_id, event_id, event, prev_batch) VALUES (?1, ?2, ?3, ?4)"))
        , updateEvent(db.prepare("UPDATE timeline SET event = ?3 WHERE room_id = ?1 AND event_id = ?2"))
        , trimTimeline(db.prepare("DELETE FROM timeline WHERE room_id = ?1 AND seq NOT IN "
                                  "(SELECT seq FROM timeline WHERE room_id = ?1 ORDER BY seq DESC LIMIT ?2)"))
        , upsertReceipt(db.prepare("INSERT OR REPLACE INTO receipts(room_id, user_id, type, thread_id, event_id, ts) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"))
        , upsertRoomData(db.prepare("INSERT OR REPLACE INTO room_account_data(room_id, type, content) VALUES (?1, ?2, ?3)"))
        , upsertData(db.prepare("INSERT OR REPLACE INTO account_data(type, content) VALUES (?1, ?2)"))
        , upsertMeta(db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)"))
    {
    }

    // Each use ends in run(), which resets the statement, so the same set serves every room of the
    // batch. trimTimeline keeps the rows with the highest seq: of 130 rows and a limit of 100, the
    // 30 lowest go.
    SqliteStatement insertRoom, setMembership, setPrevBatch, setCounts, setHeroes, setJoined, setInvited;
    SqliteStatement deleteState, upsertState, deleteTimeline, insertEvent, updateEvent, trimTimeline;
    SqliteStatement upsertReceipt, upsertRoomData, upsertData, upsertMeta;
};

void writeRoomRow(BatchStatements &sql, const StoredRoomDelta &delta)
{
    const QByteArray id = delta.roomId.toUtf8();
    // A delta without a membership changes events of a known room only.
    if (!delta.membership.isEmpty()) {
        // The insert does nothing for a known room, and the update then sets its membership.
        // INSERT OR REPLACE would do both but put the counts, heroes and token back to their
        // defaults.
        sql.insertRoom.bind(1, id).bind(2, delta.membership).run();
        sql.setMembership.bind(1, id).bind(2, delta.membership).run();
    }
    // Each optional field has its own update, so an absent one leaves the stored value alone. For
    // a room without a row these updates change nothing.
    if (delta.prevBatch)
        sql.setPrevBatch.bind(1, id).bind(2, *delta.prevBatch).run();
    if (delta.unreadCounts)
        sql.setCounts.bind(1, id).bind(2, delta.unreadCounts->notificationCount).bind(3, delta.unreadCounts->highlightCount).run();
    if (delta.heroes)
        sql.setHeroes.bind(1, id).bind(2, QJsonDocument(QJsonArray::fromStringList(*delta.heroes)).toJson(QJsonDocument::Compact)).run();
    if (delta.joinedMemberCount)
        sql.setJoined.bind(1, id).bind(2, *delta.joinedMemberCount).run();
    if (delta.invitedMemberCount)
        sql.setInvited.bind(1, id).bind(2, *delta.invitedMemberCount).run();
}

void writeRoomEvents(BatchStatements &sql, const StoredRoomDelta &delta)
{
    const QByteArray id = delta.roomId.toUtf8();
    // Must precede the upserts, or it would delete the state this delta brings.
    if (delta.replaceState)
        sql.deleteState.bind(1, id).run();
    // A row is keyed by room, type and state key, so the last of several events with the same key
    // stays. A missing state key is stored as an empty one, since the column takes no NULL.
    for (const RoomEvent &event : delta.state)
        sql.upsertState.bind(1, id).bind(2, event.type).bind(3, event.stateKey.value_or(QString())).bind(4, eventText(event)).run();
    if (delta.resetTimeline)
        sql.deleteTimeline.bind(1, id).run();
    // Only the newest events of a long batch can survive the trim.
    const qsizetype first = std::max<qsizetype>(0, delta.timeline.size() - ClientStore::timelineWindow);
    // For 130 events and a window of 100, i runs from 30 to 129: event 0 is not stored, and
    // neither is the token beside it. For 40 events i starts at 0 and the first row takes the
    // token.
    for (qsizetype i = first; i < delta.timeline.size(); ++i) {
        const RoomEvent &event = delta.timeline.at(i);
        // An event stored before is replaced under a new seq, so it moves to the newest place. The
        // run waits until the token below may have been bound.
        sql.insertEvent.bind(1, id).bind(2, event.eventId).bind(3, eventText(event));
        // The batch's token goes with its oldest event, only when that is
        // kept: paging back from it never skips a stored event's elders.
        // Unbound, it is NULL.
        if (i == 0 && delta.prevBatch && !delta.prevBatch->isEmpty())
            sql.insertEvent.bind(4, *delta.prevBatch);
        // The reset inside run() clears the token again, so the following events get NULL.
        sql.insertEvent.run();
    }
    // An update only: an event not in the table is ignored, and one that is keeps its seq and
    // token. Coming after the inserts, it also reaches events of this same batch.
    for (const RoomEvent &event : delta.changedEvents)
        sql.updateEvent.bind(1, id).bind(2, event.eventId).bind(3, eventText(event)).run();
    // After a gap the room holds the newest of this batch alone, within the window.
    if (!delta.timeline.isEmpty() && !delta.resetTimeline)
        sql.trimTimeline.bind(1, id).bind(2, qint64(ClientStore::timelineWindow)).run();
}

void writeRoomExtras(BatchStatements &sql, const StoredRoomDelta &delta)
{
    const QByteArray id = delta.roomId.toUtf8();
    // One receipt is kept per user, type and thread in a room; a later one takes its place,
    // whatever its timestamp.
    for (const Receipt &receipt : delta.receipts)
        sql.upsertReceipt.bind(1, id).bind(2, receipt.userId).bind(3, receipt.type).bind(4, receipt.threadId)
            .bind(5, receipt.eventId).bind(6, receipt.timestamp).run();
    for (const AccountDataEvent &data : delta.accountData)
        sql.upsertRoomData.bind(1, id).bind(2, data.type).bind(3, toText(data.content)).run();
}

} // namespace

void createSchema(SqliteDb &db)
{
    // Stands outside the transaction because SQLite cannot switch to WAL inside one.
    db.exec("PRAGMA journal_mode = WAL");
    // With WAL this skips the disk sync at each commit: a power loss can cost the last commits but
    // does not corrupt the file.
    db.exec("PRAGMA synchronous = NORMAL");
    // Tables, added column and version number take effect together, so a failed upgrade leaves the
    // file as it was.
    db.transaction([&] {
        // Comes before the column check, so that the timeline table exists by then: a new one
        // already has prev_batch, an older one is left as it is and gets the column below.
        db.exec(schema);
        // Files of the first version keep no batch tokens with their events.
        if (!db.prepare("SELECT 1 FROM pragma_table_info('timeline') WHERE name = 'prev_batch'").step())
            db.exec("ALTER TABLE timeline ADD COLUMN prev_batch TEXT");
        db.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(schemaVersion)).constData());
    });
}

std::optional<StoredSession> readSession(SqliteDb &db)
{
    const QString userId = readMeta(db, "user_id");
    // The user id alone decides whether there is a login, as it is after clearAll has emptied the
    // table.
    if (userId.isEmpty())
        return std::nullopt;
    // The third field, the access token, stays empty here; ClientStore::loadSession fills it in.
    return StoredSession{QUrl(readMeta(db, "homeserver")), userId, QString(), readMeta(db, "device_id")};
}

void writeSession(SqliteDb &db, const StoredSession &session)
{
    // One transaction, so the file never pairs one login's user with another's device. The access
    // token in `session` is deliberately not written.
    db.transaction([&] {
        SqliteStatement upsert = db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
        writeMeta(upsert, "homeserver", session.homeserver.toString());
        writeMeta(upsert, "user_id", session.userId);
        writeMeta(upsert, "device_id", session.deviceId);
    });
}

StoredState readState(SqliteDb &db)
{
    StoredState state;
    state.nextBatch = readMeta(db, "next_batch");
    // The rows come first because readSummaries fills in the rooms already in the hash and adds
    // none.
    QHash<QString, StoredRoom> rooms = readRooms(db);
    readSummaries(db, rooms);
    // The order of the rooms is that of the hash, so callers cannot rely on it.
    state.rooms = rooms.values();
    SqliteStatement select = db.prepare("SELECT type, content FROM account_data");
    while (select.step())
        state.accountData.append({select.text(0), objectOf(select.bytes(1))});
    return state;
}

RoomDetails readRoomDetails(SqliteDb &db, const QString &roomId)
{
    RoomDetails details;
    // Unlike the summary this takes state of every type; an unknown room gives empty details.
    SqliteStatement state = db.prepare("SELECT event FROM room_state WHERE room_id = ?1");
    state.bind(1, roomId);
    appendEvents(state, roomId, details.state);
    SqliteStatement receipts = db.prepare("SELECT user_id, type, thread_id, event_id, ts FROM receipts WHERE room_id = ?1");
    receipts.bind(1, roomId);
    while (receipts.step())
        details.receipts.append({receipts.text(3), receipts.text(0), receipts.text(1), receipts.text(2), receipts.integer(4)});
    return details;
}

QHash<QString, QList<RoomEvent>> readStateOfType(SqliteDb &db, const QStringList &roomIds, const QString &type)
{
    SqliteStatement select = db.prepare("SELECT event FROM room_state WHERE room_id = ?1 AND type = ?2");
    QHash<QString, QList<RoomEvent>> events;
    for (const QString &roomId : roomIds) {
        QList<RoomEvent> found;
        select.bind(1, roomId).bind(2, type);
        appendEvents(select, roomId, found);
        if (!found.isEmpty())
            events.insert(roomId, found);
    }
    return events;
}

QHash<QString, QList<RoomEvent>> readMembers(SqliteDb &db, const QHash<QString, QStringList> &userIdsByRoom)
{
    SqliteStatement member = db.prepare(memberQuery);
    QHash<QString, QList<RoomEvent>> members;
    for (auto room = userIdsByRoom.cbegin(); room != userIdsByRoom.cend(); ++room) {
        // This creates the room's entry even when no member is found, so the result has a list,
        // perhaps empty, for each room asked for. The reference holds because nothing else is
        // inserted during the inner loop.
        QList<RoomEvent> &events = members[room.key()];
        for (const QString &userId : room.value()) {
            member.bind(1, room.key()).bind(2, userId);
            appendEvents(member, room.key(), events);
        }
    }
    return members;
}

QList<RoomEvent> readEventsBefore(SqliteDb &db, const QString &roomId, const QString &eventId, int limit)
{
    // For stored seqs 3, 4, 7 and 9, asking before the event at 9 with a limit of 2 gives 7, then
    // 4. An unknown event makes the inner query NULL, and comparing with NULL matches no row.
    // SQLite takes a negative limit as no limit.
    SqliteStatement select = db.prepare(
        "SELECT event FROM timeline WHERE room_id = ?1 AND seq < "
        "(SELECT seq FROM timeline WHERE room_id = ?1 AND event_id = ?2) ORDER BY seq DESC LIMIT ?3");
    select.bind(1, roomId).bind(2, eventId).bind(3, qint64(limit));
    QList<RoomEvent> events;
    appendEvents(select, roomId, events);
    return events;
}

QString readHistoryToken(SqliteDb &db, const QString &roomId)
{
    // Without a FROM clause there is always one row; for an unknown room COALESCE makes it an
    // empty string.
    SqliteStatement select = db.prepare("SELECT " HISTORY_TOKEN_OF("?1"));
    select.bind(1, roomId);
    return select.step() ? select.text(0) : QString();
}

std::optional<RoomEvent> readEvent(SqliteDb &db, const QString &roomId, const QString &eventId)
{
    SqliteStatement select = db.prepare("SELECT event FROM timeline WHERE room_id = ?1 AND event_id = ?2");
    select.bind(1, roomId).bind(2, eventId);
    if (!select.step())
        return std::nullopt;
    return eventOf(select.bytes(0), roomId);
}

void writeBatch(SqliteDb &db, const StoreBatch &batch)
{
    // No transaction is opened here, so the caller must hold one; otherwise each statement would
    // commit by itself and a failure could leave half a batch in the file.
    BatchStatements sql(db);
    for (const StoredRoomDelta &delta : batch.rooms) {
        writeRoomRow(sql, delta);
        writeRoomEvents(sql, delta);
        writeRoomExtras(sql, delta);
    }
    for (const AccountDataEvent &data : batch.accountData)
        sql.upsertData.bind(1, data.type).bind(2, toText(data.content)).run();
    // An empty token leaves the stored one in place. Written in the caller's transaction, a new
    // token is stored only together with the changes of its batch.
    if (!batch.nextBatch.isEmpty())
        writeMeta(sql.upsertMeta, "next_batch", batch.nextBatch);
}

void writeUnsent(SqliteDb &db, const QString &roomId, const QList<RoomEvent> &oldestFirst)
{
    // Deleting and inserting in one transaction keeps the former list if an insert fails. An empty
    // list simply clears the room's unsent events.
    db.transaction([&] {
        SqliteStatement remove = db.prepare("DELETE FROM unsent_events WHERE room_id = ?1");
        remove.bind(1, roomId).run();
        SqliteStatement insert = db.prepare("INSERT INTO unsent_events(room_id, position, event) VALUES (?1, ?2, ?3)");
        // Positions start at 0 and follow the list. Plain toJson() is used, so decryption details
        // are not kept for unsent events.
        for (qsizetype i = 0; i < oldestFirst.size(); ++i)
            insert.bind(1, roomId).bind(2, qint64(i)).bind(3, toText(oldestFirst.at(i).toJson())).run();
    });
}

void clearAll(SqliteDb &db)
{
    // The rows go but the tables stay, so the open connection can be used at once for another
    // login. SQLite keeps its AUTOINCREMENT counter too, so seq goes on from where it was.
    db.transaction([&] {
        db.exec("DELETE FROM meta; DELETE FROM rooms; DELETE FROM room_state; DELETE FROM timeline; "
                "DELETE FROM receipts; DELETE FROM room_account_data; DELETE FROM account_data; "
                "DELETE FROM unsent_events;");
    });
}

} // namespace ostrel::matrix::store_tables
