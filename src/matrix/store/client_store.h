#pragma once

#include "matrix/store/store_types.h"
#include "matrix/store/sync_write.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel::matrix {

class SqliteDb;

// A Matrix client's own SQLite file: its login, its sync token, and per room
// the state, the newest timeline events, receipts and account data. Every
// operation runs on the Matrix store worker; results come back to the caller's
// thread. write() queues a batch without waiting; later reads see it.
class ClientStore
{
public:
    // How many of a room's newest timeline events the file keeps.
    static constexpr int timelineWindow = 100;
    // How many of them loadState gives per room.
    static constexpr int restoredEvents = 5;

    // Opens the file (creating it and its tables when missing); readable and
    // writable by the owner only, since it holds the account's messages.
    static QCoro::Task<std::shared_ptr<ClientStore>> open(QString path, QString name);
    ~ClientStore();

    const QString &name() const { return m_name; }
    const QString &path() const { return m_path; }

    // The login: homeserver, user and device from this file, the access token
    // from the secret store (never written here). Nothing when either is
    // missing; a failing secret store throws.
    QCoro::Task<std::optional<StoredSession>> loadSession();
    QCoro::Task<void> saveSession(StoredSession session);
    // The sync token, the account data and every room's summary (StoredRoom).
    QCoro::Task<StoredState> loadState();
    QCoro::Task<RoomDetails> loadRoomDetails(QString roomId);
    // The stored state events of `type` of these rooms, by room (rooms
    // without one are left out): what a restored room does not hold.
    QCoro::Task<QHash<QString, QList<RoomEvent>>> loadStateOfType(QStringList roomIds, QString type);
    // The stored member events of these users (by room), for the names a
    // room list shows beside its summaries; users without one are left out.
    QCoro::Task<QHash<QString, QList<RoomEvent>>> loadMembers(QHash<QString, QStringList> userIdsByRoom);
    // Up to `limit` stored timeline events before `eventId`, newest first;
    // none when `eventId` is not stored. Events are stored as shown: an
    // event decrypted here is stored decrypted (see RoomEvent::encryption).
    QCoro::Task<QList<RoomEvent>> loadEventsBefore(QString roomId, QString eventId, int limit);
    // Where the server's history of the room goes on from its stored
    // events; empty when the store knows no place.
    QCoro::Task<QString> loadHistoryToken(QString roomId);
    // One stored timeline event by id.
    QCoro::Task<std::optional<RoomEvent>> loadEvent(QString roomId, QString eventId);
    // Queues a batch; a failure is only logged.
    void write(StoreBatch batch);
    // Queues the replacement of a room's unsent events (this device's sends
    // not known to have reached the server, oldest first), so that their
    // text survives a restart; loadState gives them back with their room.
    void writeUnsent(QString roomId, QList<RoomEvent> oldestFirst);
    // Starts a sync's write, handed over in parts (see SyncWrite); a batch
    // that must be known to be in the file is its only part.
    SyncWrite beginSyncWrite();
    // Forgets the login, everything synced and the keys of end-to-end
    // encryption: the crypto tables and the pickle key in the secret store
    // (after a logout, or before another user's login).
    QCoro::Task<void> clear();
    // Waits until every queued write has reached the file.
    QCoro::Task<void> flush();

private:
    ClientStore(std::shared_ptr<SqliteDb> db, QString path, QString name);

    std::shared_ptr<SqliteDb> m_db;
    QString m_path;
    QString m_name;
};

} // namespace ostrel::matrix
