/*
 * Turns calls on the store into jobs for the shared StoreWorker, which does the SQL through
 * store_tables and crypto_tables. A job that uses the open connection captures its own shared
 * pointer to it and holds its arguments itself, so it does not need the store object while it
 * waits. Reads hand a task back to the caller, while write() and writeUnsent() post and return at
 * once. A login is split: the access token goes through SecureTokenStore, the rest through the
 * file.
 */
#include "matrix/store/client_store.h"

#include "matrix/e2ee/crypto_tables.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/secure_token_store.h"
#include "matrix/store/sqlite_db.h"
#include "matrix/store/store_tables.h"
#include "matrix/store/store_worker.h"

#include <QFile>

namespace ostrel::matrix {

QCoro::Task<std::shared_ptr<ClientStore>> ClientStore::open(QString path, QString name)
{
    auto opening = StoreWorker::shared().run([path] {
        auto opened = std::make_shared<SqliteDb>(path);
        // Opening has created the file, so its permissions can be set here. This comes before the
        // schema, which switches to WAL, because on Unix SQLite gives the -wal and -shm files the
        // permissions of the database file.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        store_tables::createSchema(*opened);
        e2ee::crypto_tables::createSchema(*opened);
        return opened;
    });
    std::shared_ptr<SqliteDb> db = co_await opening;
    // make_shared cannot reach the private constructor, hence the plain new.
    co_return std::shared_ptr<ClientStore>(new ClientStore(std::move(db), std::move(path), std::move(name)));
}

ClientStore::ClientStore(std::shared_ptr<SqliteDb> db, QString path, QString name)
    : m_db(std::move(db))
    , m_path(std::move(path))
    , m_name(std::move(name))
{
}

// The connection closes on the worker, after the writes queued before.
ClientStore::~ClientStore()
{
    // Jobs still queued hold their own pointers, so this gives up the store's share only; moving
    // it into the job keeps the last reference from being dropped on the caller's thread.
    StoreWorker::shared().post([db = std::move(m_db)]() mutable { db.reset(); });
}

QCoro::Task<std::optional<StoredSession>> ClientStore::loadSession()
{
    auto read = StoreWorker::shared().run([db = m_db] { return store_tables::readSession(*db); });
    std::optional<StoredSession> session = co_await std::move(read);
    if (!session)
        co_return std::nullopt;
    // The access token lives in the secret store, never in this file.
    const std::optional<QString> token = co_await SecureTokenStore::getToken(session->userId);
    if (!token)
        co_return std::nullopt;
    session->accessToken = *token;
    co_return session;
}

QCoro::Task<void> ClientStore::saveSession(StoredSession session)
{
    // The token goes first: if the secret store throws, the file is left as it was. m_db is read
    // after this wait, so the store must live until then.
    co_await SecureTokenStore::saveToken(session.userId, session.accessToken);
    auto write = StoreWorker::shared().run([db = m_db, session] { store_tables::writeSession(*db, session); });
    co_await std::move(write);
}

QCoro::Task<StoredState> ClientStore::loadState()
{
    return StoreWorker::shared().run([db = m_db] { return store_tables::readState(*db); });
}

QCoro::Task<RoomDetails> ClientStore::loadRoomDetails(QString roomId)
{
    return StoreWorker::shared().run([db = m_db, roomId] { return store_tables::readRoomDetails(*db, roomId); });
}

QCoro::Task<QHash<QString, QList<RoomEvent>>> ClientStore::loadStateOfType(QStringList roomIds, QString type)
{
    return StoreWorker::shared().run([db = m_db, roomIds, type] { return store_tables::readStateOfType(*db, roomIds, type); });
}

QCoro::Task<QHash<QString, QList<RoomEvent>>> ClientStore::loadMembers(QHash<QString, QStringList> userIdsByRoom)
{
    return StoreWorker::shared().run(
        [db = m_db, userIdsByRoom] { return store_tables::readMembers(*db, userIdsByRoom); });
}

QCoro::Task<QList<RoomEvent>> ClientStore::loadEventsBefore(QString roomId, QString eventId, int limit)
{
    return StoreWorker::shared().run(
        [db = m_db, roomId, eventId, limit] { return store_tables::readEventsBefore(*db, roomId, eventId, limit); });
}

QCoro::Task<QString> ClientStore::loadHistoryToken(QString roomId)
{
    return StoreWorker::shared().run([db = m_db, roomId] { return store_tables::readHistoryToken(*db, roomId); });
}

QCoro::Task<std::optional<RoomEvent>> ClientStore::loadEvent(QString roomId, QString eventId)
{
    return StoreWorker::shared().run(
        [db = m_db, roomId, eventId] { return store_tables::readEvent(*db, roomId, eventId); });
}

void ClientStore::write(StoreBatch batch)
{
    // The release comes after the commit; when the transaction throws it is skipped and the batch
    // goes with the job.
    StoreWorker::shared().post([db = m_db, batch = std::move(batch)]() mutable {
        db->transaction([&] { writeStoreBatch(*db, batch); });
        releaseInBackground(std::move(batch));
    });
}

void ClientStore::writeUnsent(QString roomId, QList<RoomEvent> oldestFirst)
{
    StoreWorker::shared().post([db = m_db, roomId = std::move(roomId), events = std::move(oldestFirst)] {
        store_tables::writeUnsent(*db, roomId, events);
    });
}

SyncWrite ClientStore::beginSyncWrite()
{
    return SyncWrite(m_db);
}

QCoro::Task<void> ClientStore::clear()
{
    // Copied before the wait, so that nothing after it reads a member of the store.
    const QString name = m_name;
    auto clearing = StoreWorker::shared().run([db = m_db] {
        store_tables::clearAll(*db);
        e2ee::crypto_tables::clearAll(*db);
    });
    co_await std::move(clearing);
    // Reached only when both sets of tables were cleared; a failure there leaves the pickle key in
    // place.
    co_await e2ee::PickleKeyStore::remove(name);
}

QCoro::Task<void> ClientStore::flush()
{
    // The empty job waits its turn behind those queued earlier; it does not report their failures.
    return StoreWorker::shared().run([] {});
}

} // namespace ostrel::matrix
