#include "matrix/store/sync_write.h"

#include "matrix/e2ee/crypto_tables.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/store/sqlite_db.h"
#include "matrix/store/store_tables.h"
#include "matrix/store/store_worker.h"

#include <QScopeGuard>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace ostrel::matrix {

// The parts of one sync's write, from the applying thread to the worker.
class SyncWriteChannel
{
public:
    void push(StoreBatch part, bool last)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                releaseInBackground(std::move(part));
                return;
            }
            m_parts.push_back(std::move(part));
            m_last = last;
        }
        m_wake.notify_one();
    }

    void abandon()
    {
        {
            std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_wake.notify_one();
    }

    // On the worker: the next part, or nothing once the last one was taken.
    // Throws when the write was abandoned, or when the worker is stopping
    // while it waits (a program that quits in the middle of a sync).
    std::optional<StoreBatch> next(WorkerThread &worker)
    {
        std::unique_lock lock(m_mutex);
        while (m_parts.empty() && !m_last && !m_abandoned) {
            if (m_wake.wait_for(lock, std::chrono::milliseconds(200)) == std::cv_status::timeout && worker.isStopping())
                m_abandoned = true;
        }
        if (m_abandoned)
            throw MatrixError::cancelled();
        if (m_parts.empty())
            return std::nullopt;
        StoreBatch part = std::move(m_parts.front());
        m_parts.pop_front();
        return part;
    }

    // The worker is done with the write, written or not: later parts are
    // dropped.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        releaseInBackground(std::exchange(m_parts, {}));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<StoreBatch> m_parts;
    bool m_last = false;
    bool m_abandoned = false;
    bool m_closed = false;
};

void writeStoreBatch(SqliteDb &db, const StoreBatch &batch)
{
    store_tables::writeBatch(db, batch);
    if (!batch.crypto.isEmpty())
        e2ee::crypto_tables::write(db, batch.crypto);
}

SyncWrite::SyncWrite(std::shared_ptr<SqliteDb> db)
    : m_db(std::move(db))
    , m_channel(std::make_shared<SyncWriteChannel>())
{
}

// The worker is held from the first part on, not from the sync's start: until
// then it serves everyone else.
void SyncWrite::startOnWorker()
{
    if (m_written)
        return;
    WorkerThread &worker = StoreWorker::shared();
    m_written = worker.run([db = m_db, channel = m_channel, &worker] {
        // Let go of once the transaction has ended: freed meanwhile, the
        // parts would contend with the applying thread for its allocator.
        std::vector<StoreBatch> written;
        const auto closing = qScopeGuard([&] {
            channel->close();
            releaseInBackground(std::move(written));
        });
        db->transaction([&] {
            while (std::optional<StoreBatch> part = channel->next(worker)) {
                writeStoreBatch(*db, *part);
                written.push_back(std::move(*part));
            }
        });
    });
}

SyncWrite::~SyncWrite()
{
    if (m_channel && m_written)
        m_channel->abandon();
}

void SyncWrite::append(StoreBatch part)
{
    startOnWorker();
    m_channel->push(std::move(part), false);
}

QCoro::Task<void> SyncWrite::finish(StoreBatch last)
{
    startOnWorker();
    m_channel->push(std::move(last), true);
    QCoro::Task<void> written = std::move(*m_written);
    m_written.reset();
    return written;
}

} // namespace ostrel::matrix
