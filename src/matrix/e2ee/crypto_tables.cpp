/*
 * Moves CryptoRecords between memory and the crypto tables of an SQLite file. Loading runs one
 * SELECT per table and fills the record lists by column position; saving runs deletions first,
 * then upserts keyed on each table's primary key. Lists and objects travel as JSON text, and flags
 * as integers. The tables must exist before anything is read or written, so createSchema() comes
 * first. No state is kept between calls: everything goes through the SqliteDb passed in.
 */
#include "matrix/e2ee/crypto_tables.h"

#include "matrix/store/sqlite_db.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel::matrix::e2ee::crypto_tables {

namespace {

// Safe to run on every start, since IF NOT EXISTS leaves existing tables alone; for the same
// reason, a column added here doesn't reach a file that already has the table. The primary keys
// decide what INSERT OR REPLACE and INSERT OR IGNORE below treat as the same record. The CHECK on
// id limits crypto_account to one row.
const char *const schema = R"(
CREATE TABLE IF NOT EXISTS crypto_account(
  id INTEGER PRIMARY KEY CHECK (id = 1), user_id TEXT NOT NULL, device_id TEXT NOT NULL,
  pickle TEXT NOT NULL, published INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS crypto_olm_sessions(
  curve_key TEXT NOT NULL, session_id TEXT NOT NULL, pickle TEXT NOT NULL, last_used INTEGER NOT NULL,
  PRIMARY KEY(curve_key, session_id));
CREATE TABLE IF NOT EXISTS crypto_inbound_group_sessions(
  room_id TEXT NOT NULL, session_id TEXT NOT NULL, sender_key TEXT NOT NULL, claimed_ed25519 TEXT NOT NULL,
  forwarded INTEGER NOT NULL, forwarding_chain TEXT NOT NULL, pickle TEXT NOT NULL,
  PRIMARY KEY(room_id, session_id));
CREATE TABLE IF NOT EXISTS crypto_outbound_group_sessions(
  room_id TEXT PRIMARY KEY, pickle TEXT NOT NULL, created INTEGER NOT NULL, shared_with TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS crypto_tracked_users(user_id TEXT PRIMARY KEY, outdated INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS crypto_devices(
  user_id TEXT NOT NULL, device_id TEXT NOT NULL, keys TEXT NOT NULL, verified INTEGER NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS crypto_replay(
  session_id TEXT NOT NULL, message_index INTEGER NOT NULL, event_id TEXT NOT NULL, origin_ts INTEGER NOT NULL,
  PRIMARY KEY(session_id, message_index));
CREATE TABLE IF NOT EXISTS crypto_cross_signing_keys(
  user_id TEXT NOT NULL, usage TEXT NOT NULL, keys TEXT NOT NULL, PRIMARY KEY(user_id, usage));
CREATE TABLE IF NOT EXISTS crypto_private_keys(name TEXT PRIMARY KEY, sealed TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS crypto_backed_up_sessions(
  version TEXT NOT NULL, session_id TEXT NOT NULL, PRIMARY KEY(version, session_id));
)";

// Lists every table the schema creates. A table added there has to be added here as well, or
// clearAll() leaves its rows behind.
const char *const tables[] = {"crypto_account", "crypto_olm_sessions", "crypto_inbound_group_sessions",
                              "crypto_outbound_group_sessions", "crypto_tracked_users", "crypto_devices",
                              "crypto_replay", "crypto_cross_signing_keys", "crypto_private_keys",
                              "crypto_backed_up_sessions"};

// Compact UTF-8 JSON, the form that QJsonDocument::fromJson() takes back when the row is read.
QByteArray jsonText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray jsonText(const QStringList &list)
{
    return QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
}

// Text that isn't a JSON array gives an empty list, because fromJson() then yields a document
// without an array. An element that isn't a string becomes an empty string, so the positions of
// the others hold.
QStringList stringsOf(const QByteArray &text)
{
    QStringList strings;
    for (const QJsonValue &value : QJsonDocument::fromJson(text).array())
        strings.append(value.toString());
    return strings;
}

// Runs `query` and hands every row to `read`.
template <typename Read>
void forEachRow(SqliteDb &db, const char *query, Read read)
{
    // `read` gets the statement itself, standing on the current row. It should only take columns
    // by their zero-based index; stepping it there would skip rows.
    SqliteStatement select = db.prepare(query);
    while (select.step())
        read(select);
}

// Each initializer lists columns in the member order of its struct, so the SELECT, the indexes and
// the struct must change together. Two text columns swapped by mistake would still compile.
void readSecrets(SqliteDb &db, CryptoRecords &records)
{
    forEachRow(db, "SELECT user_id, device_id, pickle, published FROM crypto_account", [&](SqliteStatement &row) {
        // Without a row the callback doesn't run and `account` stays unset, which is how a caller
        // tells a new store from one in use.
        records.account = StoredAccount{row.text(0), row.text(1), row.text(2), row.integer(3) != 0};
    });
    forEachRow(db, "SELECT curve_key, session_id, pickle, last_used FROM crypto_olm_sessions", [&](SqliteStatement &row) {
        records.olmSessions.append({row.text(0), row.text(1), row.text(2), row.integer(3)});
    });
    forEachRow(db,
               "SELECT room_id, session_id, sender_key, claimed_ed25519, forwarded, forwarding_chain, pickle "
               "FROM crypto_inbound_group_sessions",
               [&](SqliteStatement &row) {
                   // The forwarding chain sits in one column as a JSON array, so it needs no table
                   // of its own and keeps its order.
                   records.inboundGroupSessions.append({row.text(0), row.text(1), row.text(2), row.text(3),
                                                        row.integer(4) != 0, stringsOf(row.bytes(5)), row.text(6)});
               });
    forEachRow(db, "SELECT room_id, pickle, created, shared_with FROM crypto_outbound_group_sessions",
               [&](SqliteStatement &row) {
                   // Column text that doesn't parse to a JSON object gives an empty `sharedWith`,
                   // not an error.
                   records.outboundGroupSessions.append(
                       {row.text(0), row.text(1), row.integer(2), QJsonDocument::fromJson(row.bytes(3)).object()});
               });
    forEachRow(db, "SELECT name, sealed FROM crypto_private_keys", [&](SqliteStatement &row) {
        records.privateKeys.append({row.text(0), row.text(1)});
    });
}

// Fills the fields readSecrets() leaves alone, again by column position.
void readPublic(SqliteDb &db, CryptoRecords &records)
{
    forEachRow(db, "SELECT user_id, outdated FROM crypto_tracked_users", [&](SqliteStatement &row) {
        records.trackedUsers.append({row.text(0), row.integer(1) != 0});
    });
    forEachRow(db, "SELECT user_id, device_id, keys, verified FROM crypto_devices", [&](SqliteStatement &row) {
        records.devices.append(
            {row.text(0), row.text(1), QJsonDocument::fromJson(row.bytes(2)).object(), row.integer(3) != 0});
    });
    forEachRow(db, "SELECT session_id, message_index, event_id, origin_ts FROM crypto_replay", [&](SqliteStatement &row) {
        // SQLite integers are signed 64-bit, so every quint32 index fits and the cast back loses
        // nothing: 4294967295 is stored as that positive number and returns unchanged.
        records.replayRecords.append({row.text(0), quint32(row.integer(1)), row.text(2), row.integer(3)});
    });
    forEachRow(db, "SELECT user_id, usage, keys FROM crypto_cross_signing_keys", [&](SqliteStatement &row) {
        records.crossSigningKeys.append({row.text(0), row.text(1), QJsonDocument::fromJson(row.bytes(2)).object()});
    });
    forEachRow(db, "SELECT version, session_id FROM crypto_backed_up_sessions", [&](SqliteStatement &row) {
        records.backedUpSessions.append({row.text(0), row.text(1)});
    });
}

// Deletes by key, and a key without a row is simply no match. Each statement is prepared once and
// bound again for each record, here and in the functions below.
void applyRemovals(SqliteDb &db, const CryptoRecords &records)
{
    SqliteStatement outbound = db.prepare("DELETE FROM crypto_outbound_group_sessions WHERE room_id = ?1");
    for (const QString &roomId : records.removedOutboundGroupSessions)
        outbound.bind(1, roomId).run();
    SqliteStatement device = db.prepare("DELETE FROM crypto_devices WHERE user_id = ?1 AND device_id = ?2");
    for (const DeviceRef &removed : records.removedDevices)
        device.bind(1, removed.userId).bind(2, removed.deviceId).run();
    SqliteStatement user = db.prepare("DELETE FROM crypto_tracked_users WHERE user_id = ?1");
    SqliteStatement devicesOfUser = db.prepare("DELETE FROM crypto_devices WHERE user_id = ?1");
    // A user's devices live in a separate table with no foreign key to cascade the deletion, so
    // both tables are cleared by hand.
    for (const QString &userId : records.untrackedUsers) {
        user.bind(1, userId).run();
        devicesOfUser.bind(1, userId).run();
    }
}

// Writes the fields readSecrets() loads. The pickles and sealed keys arrive already encrypted and
// are stored as given; nothing here encrypts.
void applySecrets(SqliteDb &db, const CryptoRecords &records)
{
    // An unset account means no change, not deletion: the stored row stays. A set one takes id 1
    // every time, so it replaces the previous row even when the user or device id differs.
    if (const std::optional<StoredAccount> &account = records.account) {
        db.prepare("INSERT OR REPLACE INTO crypto_account(id, user_id, device_id, pickle, published) "
                   "VALUES (1, ?1, ?2, ?3, ?4)")
            .bind(1, account->userId).bind(2, account->deviceId).bind(3, account->pickle)
            .bind(4, qint64(account->deviceKeysPublished)).run();
    }
    SqliteStatement olm = db.prepare(
        "INSERT OR REPLACE INTO crypto_olm_sessions(curve_key, session_id, pickle, last_used) VALUES (?1, ?2, ?3, ?4)");
    for (const StoredOlmSession &session : records.olmSessions)
        olm.bind(1, session.curve25519Key).bind(2, session.sessionId).bind(3, session.pickle)
            .bind(4, session.lastUsedMs).run();
    SqliteStatement inbound = db.prepare(
        "INSERT OR REPLACE INTO crypto_inbound_group_sessions(room_id, session_id, sender_key, claimed_ed25519, "
        "forwarded, forwarding_chain, pickle) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // REPLACE swaps the whole row, so a record must carry all its fields. One sent with an empty
    // `forwardingChain`, for instance, overwrites a stored chain with [].
    for (const StoredInboundGroupSession &session : records.inboundGroupSessions)
        inbound.bind(1, session.roomId).bind(2, session.sessionId).bind(3, session.senderKey)
            .bind(4, session.claimedEd25519Key).bind(5, qint64(session.forwarded))
            .bind(6, jsonText(session.forwardingChain)).bind(7, session.pickle).run();
    SqliteStatement outbound = db.prepare(
        "INSERT OR REPLACE INTO crypto_outbound_group_sessions(room_id, pickle, created, shared_with) "
        "VALUES (?1, ?2, ?3, ?4)");
    for (const StoredOutboundGroupSession &session : records.outboundGroupSessions)
        outbound.bind(1, session.roomId).bind(2, session.pickle).bind(3, session.createdMs)
            .bind(4, jsonText(session.sharedWith)).run();
    // The name alone is the key, so saving under a name already in use replaces the earlier sealed
    // value.
    SqliteStatement privateKey = db.prepare("INSERT OR REPLACE INTO crypto_private_keys(name, sealed) VALUES (?1, ?2)");
    for (const StoredPrivateKey &key : records.privateKeys)
        privateKey.bind(1, key.name).bind(2, key.sealed).run();
}

void applyPublic(SqliteDb &db, const CryptoRecords &records)
{
    SqliteStatement user = db.prepare("INSERT OR REPLACE INTO crypto_tracked_users(user_id, outdated) VALUES (?1, ?2)");
    for (const TrackedUser &tracked : records.trackedUsers)
        user.bind(1, tracked.userId).bind(2, qint64(tracked.outdated)).run();
    SqliteStatement device = db.prepare(
        "INSERT OR REPLACE INTO crypto_devices(user_id, device_id, keys, verified) VALUES (?1, ?2, ?3, ?4)");
    // The row is replaced with its `verified` flag included, so the caller has to pass the current
    // flag even when only the keys changed.
    for (const StoredDevice &stored : records.devices)
        device.bind(1, stored.userId).bind(2, stored.deviceId).bind(3, jsonText(stored.keys))
            .bind(4, qint64(stored.verified)).run();
    // The first event at an index wins, as in memory.
    SqliteStatement replay = db.prepare(
        "INSERT OR IGNORE INTO crypto_replay(session_id, message_index, event_id, origin_ts) VALUES (?1, ?2, ?3, ?4)");
    // Example: with event A stored for session S at index 5, a later record naming event B for S
    // and 5 is skipped, and A stays to compare against.
    for (const ReplayRecord &record : records.replayRecords)
        replay.bind(1, record.sessionId).bind(2, qint64(record.messageIndex)).bind(3, record.eventId)
            .bind(4, record.originServerTs).run();
    SqliteStatement crossSigning = db.prepare(
        "INSERT OR REPLACE INTO crypto_cross_signing_keys(user_id, usage, keys) VALUES (?1, ?2, ?3)");
    SqliteStatement dropCrossSigning =
        db.prepare("DELETE FROM crypto_cross_signing_keys WHERE user_id = ?1 AND usage = ?2");
    // List order matters within a batch: for the same user and usage, a filled object followed by
    // an empty one leaves no row, while the reverse order leaves the filled one.
    for (const StoredCrossSigningKey &key : records.crossSigningKeys) {
        if (key.json.isEmpty())
            dropCrossSigning.bind(1, key.userId).bind(2, key.usage).run();
        else
            crossSigning.bind(1, key.userId).bind(2, key.usage).bind(3, jsonText(key.json)).run();
    }
    // Both columns form the key, so a repeated pair has nothing to update and is ignored.
    SqliteStatement backedUp =
        db.prepare("INSERT OR IGNORE INTO crypto_backed_up_sessions(version, session_id) VALUES (?1, ?2)");
    for (const BackedUpSession &session : records.backedUpSessions)
        backedUp.bind(1, session.version).bind(2, session.sessionId).run();
}

} // namespace

void createSchema(SqliteDb &db)
{
    // As the client store sets its file up; the crypto store may come first.
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("PRAGMA synchronous = NORMAL");
    db.transaction([&] { db.exec(schema); });
}

// The three removal lists of the result stay empty, since a load has nothing to delete.
CryptoRecords readAll(SqliteDb &db)
{
    CryptoRecords records;
    readSecrets(db, records);
    readPublic(db, records);
    return records;
}

void apply(SqliteDb &db, const CryptoRecords &records)
{
    // The transaction is opened here and not in write(), so a caller with a transaction of its own
    // can call write() and have these records commit together with its other changes.
    db.transaction([&] { write(db, records); });
}

void write(SqliteDb &db, const CryptoRecords &records)
{
    // Removals go first so that one batch can drop a record and store its successor. If a room is
    // in `removedOutboundGroupSessions` and also has a new outbound session, the new one remains;
    // in the other order it would be deleted.
    applyRemovals(db, records);
    applySecrets(db, records);
    applyPublic(db, records);
}

// Empties the tables but keeps them, so the store can be used again without createSchema(). One
// transaction keeps a failure from leaving half the state, and tables not listed above aren't
// touched.
void clearAll(SqliteDb &db)
{
    db.transaction([&] {
        for (const char *table : tables)
            db.exec(QByteArray("DELETE FROM ").append(table).constData());
    });
}

} // namespace ostrel::matrix::e2ee::crypto_tables
