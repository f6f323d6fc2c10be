#pragma once

#include "matrix/store/store_types.h"

#include <optional>

namespace ostrel::matrix {

class SqliteDb;

// The SQL of the client store, run on the store worker only.
namespace store_tables {

void createSchema(SqliteDb &db);
std::optional<StoredSession> readSession(SqliteDb &db);
void writeSession(SqliteDb &db, const StoredSession &session);
// The rooms' summaries (see ClientStore::loadState).
StoredState readState(SqliteDb &db);
RoomDetails readRoomDetails(SqliteDb &db, const QString &roomId);
// The stored state events of one type, by room (see ClientStore::loadStateOfType).
QHash<QString, QList<RoomEvent>> readStateOfType(SqliteDb &db, const QStringList &roomIds, const QString &type);
// The stored member events of these users, by room (see ClientStore::loadMembers).
QHash<QString, QList<RoomEvent>> readMembers(SqliteDb &db, const QHash<QString, QStringList> &userIdsByRoom);
// Up to `limit` stored events before `eventId`, newest first.
QList<RoomEvent> readEventsBefore(SqliteDb &db, const QString &roomId, const QString &eventId, int limit);
QString readHistoryToken(SqliteDb &db, const QString &roomId);
std::optional<RoomEvent> readEvent(SqliteDb &db, const QString &roomId, const QString &eventId);
// Writes a batch inside the caller's transaction (its encryption records aside).
void writeBatch(SqliteDb &db, const StoreBatch &batch);
// Replaces the room's unsent events with these.
void writeUnsent(SqliteDb &db, const QString &roomId, const QList<RoomEvent> &oldestFirst);
void clearAll(SqliteDb &db);

} // namespace store_tables
} // namespace ostrel::matrix
