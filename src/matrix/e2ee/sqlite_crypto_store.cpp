/*
 * Runs the crypto store's database work as jobs on the shared store worker. Loading, flushing and
 * clearing return tasks to await, while writes are posted without a result. Each job that uses the
 * database holds a shared reference to the connection, which stays open until the job is done.
 */
#include "matrix/e2ee/sqlite_crypto_store.h"

#include "matrix/e2ee/crypto_tables.h"
#include "matrix/store/sqlite_db.h"
#include "matrix/store/store_worker.h"

namespace ostrel::matrix::e2ee {

QCoro::Task<std::shared_ptr<SqliteCryptoStore>> SqliteCryptoStore::open(QString path)
{
    auto opening = StoreWorker::shared().run([path] {
        auto db = std::make_shared<SqliteDb>(path);
        crypto_tables::createSchema(*db);
        return db;
    });
    std::shared_ptr<SqliteDb> db = co_await opening;
    // The constructor is private, so std::make_shared cannot call it.
    co_return std::shared_ptr<SqliteCryptoStore>(new SqliteCryptoStore(std::move(db)));
}

SqliteCryptoStore::SqliteCryptoStore(std::shared_ptr<SqliteDb> db)
    : m_db(std::move(db))
{
}

// The connection closes on the worker, after the writes queued before.
SqliteCryptoStore::~SqliteCryptoStore()
{
    StoreWorker::shared().post([db = std::move(m_db)]() mutable { db.reset(); });
}

QCoro::Task<CryptoRecords> SqliteCryptoStore::load()
{
    return StoreWorker::shared().run([db = m_db] { return crypto_tables::readAll(*db); });
}

void SqliteCryptoStore::write(CryptoRecords records)
{
    StoreWorker::shared().post([db = m_db, records = std::move(records)] { crypto_tables::apply(*db, records); });
}

QCoro::Task<void> SqliteCryptoStore::flush()
{
    // The empty job finishes only once the writes queued before it have run.
    return StoreWorker::shared().run([] {});
}

QCoro::Task<void> SqliteCryptoStore::clear()
{
    return StoreWorker::shared().run([db = m_db] { crypto_tables::clearAll(*db); });
}

} // namespace ostrel::matrix::e2ee
