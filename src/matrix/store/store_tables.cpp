#include "matrix/store/store_tables.h"

#include "matrix/store/client_store.h"
#include "matrix/store/sqlite_db.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel::matrix::store_tables {

namespace {

constexpr int schemaVersion = 1;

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
  seq INTEGER PRIMARY KEY AUTOINCREMENT, room_id TEXT NOT NULL, event_id TEXT NOT NULL, event TEXT NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS timeline_event ON timeline(room_id, event_id);
CREATE INDEX IF NOT EXISTS timeline_order ON timeline(room_id, seq);
CREATE TABLE IF NOT EXISTS receipts(
  room_id TEXT NOT NULL, user_id TEXT NOT NULL, type TEXT NOT NULL, thread_id TEXT NOT NULL,
  event_id TEXT NOT NULL, ts INTEGER NOT NULL, PRIMARY KEY(room_id, user_id, type, thread_id));
CREATE TABLE IF NOT EXISTS room_account_data(
  room_id TEXT NOT NULL, type TEXT NOT NULL, content TEXT NOT NULL, PRIMARY KEY(room_id, type));
CREATE TABLE IF NOT EXISTS account_data(type TEXT PRIMARY KEY, content TEXT NOT NULL);
)";

QByteArray toText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject objectOf(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QString readMeta(SqliteDb &db, const char *key)
{
    SqliteStatement select = db.prepare("SELECT value FROM meta WHERE key = ?1");
    select.bind(1, QByteArray(key));
    return select.step() ? select.text(0) : QString();
}

void writeMeta(SqliteStatement &upsert, const char *key, const QString &value)
{
    upsert.bind(1, QByteArray(key)).bind(2, value).run();
}

QHash<QString, StoredRoom> readRooms(SqliteDb &db)
{
    QHash<QString, StoredRoom> rooms;
    SqliteStatement select = db.prepare(
        "SELECT room_id, membership, prev_batch, notification_count, highlight_count, heroes, joined_count, "
        "invited_count FROM rooms");
    while (select.step()) {
        StoredRoom room;
        room.roomId = select.text(0);
        room.membership = select.text(1);
        room.prevBatch = select.text(2);
        room.unreadCounts = {select.integer(3), select.integer(4)};
        for (const QJsonValue &hero : QJsonDocument::fromJson(select.bytes(5)).array())
            room.heroes.append(hero.toString());
        room.joinedMemberCount = select.integer(6);
        room.invitedMemberCount = select.integer(7);
        rooms.insert(room.roomId, room);
    }
    return rooms;
}

// Runs `query` (first column the room id) and hands each row to `add` with its room.
template <typename Add>
void forEachRoomRow(SqliteDb &db, const char *query, QHash<QString, StoredRoom> &rooms, Add add)
{
    SqliteStatement select = db.prepare(query);
    while (select.step()) {
        const auto room = rooms.find(select.text(0));
        if (room != rooms.end())
            add(*room, select);
    }
}

void readRoomDetails(SqliteDb &db, QHash<QString, StoredRoom> &rooms)
{
    forEachRoomRow(db, "SELECT room_id, event FROM room_state", rooms, [](StoredRoom &room, SqliteStatement &row) {
        room.state.append(RoomEvent::fromJson(objectOf(row.bytes(1)), room.roomId));
    });
    forEachRoomRow(db, "SELECT room_id, event FROM timeline ORDER BY seq", rooms,
                   [](StoredRoom &room, SqliteStatement &row) {
                       room.timeline.append(RoomEvent::fromJson(objectOf(row.bytes(1)), room.roomId));
                   });
    forEachRoomRow(db, "SELECT room_id, user_id, type, thread_id, event_id, ts FROM receipts", rooms,
                   [](StoredRoom &room, SqliteStatement &row) {
                       room.receipts.append({row.text(4), row.text(1), row.text(2), row.text(3), row.integer(5)});
                   });
    forEachRoomRow(db, "SELECT room_id, type, content FROM room_account_data", rooms,
                   [](StoredRoom &room, SqliteStatement &row) {
                       room.accountData.append({row.text(1), objectOf(row.bytes(2))});
                   });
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
        , insertEvent(db.prepare("INSERT OR REPLACE INTO timeline(room_id, event_id, event) VALUES (?1, ?2, ?3)"))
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

    SqliteStatement insertRoom, setMembership, setPrevBatch, setCounts, setHeroes, setJoined, setInvited;
    SqliteStatement deleteState, upsertState, deleteTimeline, insertEvent, updateEvent, trimTimeline;
    SqliteStatement upsertReceipt, upsertRoomData, upsertData, upsertMeta;
};

void writeRoomRow(BatchStatements &sql, const StoredRoomDelta &delta)
{
    const QString &id = delta.roomId;
    sql.insertRoom.bind(1, id).bind(2, delta.membership).run();
    sql.setMembership.bind(1, id).bind(2, delta.membership).run();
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
    const QString &id = delta.roomId;
    if (delta.replaceState)
        sql.deleteState.bind(1, id).run();
    for (const RoomEvent &event : delta.state)
        sql.upsertState.bind(1, id).bind(2, event.type).bind(3, event.stateKey.value_or(QString())).bind(4, toText(event.toJson())).run();
    if (delta.resetTimeline)
        sql.deleteTimeline.bind(1, id).run();
    // Only the newest events of a long batch can survive the trim.
    const qsizetype first = std::max<qsizetype>(0, delta.timeline.size() - ClientStore::timelineWindow);
    for (qsizetype i = first; i < delta.timeline.size(); ++i) {
        const RoomEvent &event = delta.timeline.at(i);
        sql.insertEvent.bind(1, id).bind(2, event.eventId).bind(3, toText(event.toJson())).run();
    }
    for (const RoomEvent &event : delta.changedEvents)
        sql.updateEvent.bind(1, id).bind(2, event.eventId).bind(3, toText(event.toJson())).run();
    if (!delta.timeline.isEmpty())
        sql.trimTimeline.bind(1, id).bind(2, qint64(ClientStore::timelineWindow)).run();
}

void writeRoomExtras(BatchStatements &sql, const StoredRoomDelta &delta)
{
    const QString &id = delta.roomId;
    for (const Receipt &receipt : delta.receipts)
        sql.upsertReceipt.bind(1, id).bind(2, receipt.userId).bind(3, receipt.type).bind(4, receipt.threadId)
            .bind(5, receipt.eventId).bind(6, receipt.timestamp).run();
    for (const AccountDataEvent &data : delta.accountData)
        sql.upsertRoomData.bind(1, id).bind(2, data.type).bind(3, toText(data.content)).run();
}

} // namespace

void createSchema(SqliteDb &db)
{
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    db.transaction([&] {
        db.exec(schema);
        db.exec(QByteArray("PRAGMA user_version = " + QByteArray::number(schemaVersion)).constData());
    });
}

std::optional<StoredSession> readSession(SqliteDb &db)
{
    const QString userId = readMeta(db, "user_id");
    if (userId.isEmpty())
        return std::nullopt;
    return StoredSession{QUrl(readMeta(db, "homeserver")), userId, QString(), readMeta(db, "device_id")};
}

void writeSession(SqliteDb &db, const StoredSession &session)
{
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
    QHash<QString, StoredRoom> rooms = readRooms(db);
    readRoomDetails(db, rooms);
    state.rooms = rooms.values();
    SqliteStatement select = db.prepare("SELECT type, content FROM account_data");
    while (select.step())
        state.accountData.append({select.text(0), objectOf(select.bytes(1))});
    return state;
}

std::optional<RoomEvent> readEvent(SqliteDb &db, const QString &roomId, const QString &eventId)
{
    SqliteStatement select = db.prepare("SELECT event FROM timeline WHERE room_id = ?1 AND event_id = ?2");
    select.bind(1, roomId).bind(2, eventId);
    if (!select.step())
        return std::nullopt;
    return RoomEvent::fromJson(objectOf(select.bytes(0)), roomId);
}

void writeBatch(SqliteDb &db, const StoreBatch &batch)
{
    BatchStatements sql(db);
    for (const StoredRoomDelta &delta : batch.rooms) {
        writeRoomRow(sql, delta);
        writeRoomEvents(sql, delta);
        writeRoomExtras(sql, delta);
    }
    for (const AccountDataEvent &data : batch.accountData)
        sql.upsertData.bind(1, data.type).bind(2, toText(data.content)).run();
    if (!batch.nextBatch.isEmpty())
        writeMeta(sql.upsertMeta, "next_batch", batch.nextBatch);
}

void clearAll(SqliteDb &db)
{
    db.transaction([&] {
        db.exec("DELETE FROM meta; DELETE FROM rooms; DELETE FROM room_state; DELETE FROM timeline; "
                "DELETE FROM receipts; DELETE FROM room_account_data; DELETE FROM account_data;");
    });
}

} // namespace ostrel::matrix::store_tables
