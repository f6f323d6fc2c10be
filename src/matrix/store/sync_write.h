#pragma once

#include "matrix/store/store_types.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel::matrix {

class SqliteDb;
class SyncWriteChannel;

// One sync's write to the client store, in a single transaction that the
// store worker holds while the sync is applied: the rooms are handed over in
// parts as they are applied, and the worker writes each part while the next
// rooms are being applied. From the first part to the last, nothing else
// runs on the worker, so no other write can slip into the transaction (and
// whoever applies the sync must not wait for the worker meanwhile). A write
// dropped before finish() is rolled back.
class SyncWrite
{
public:
    explicit SyncWrite(std::shared_ptr<SqliteDb> db);
    SyncWrite(SyncWrite &&other) noexcept = default;
    SyncWrite &operator=(SyncWrite &&other) = delete;
    SyncWrite(const SyncWrite &) = delete;
    SyncWrite &operator=(const SyncWrite &) = delete;
    ~SyncWrite();

    // Queues the next part: the rooms applied since the last one.
    void append(StoreBatch part);
    // Queues the last part and commits. The task completes when the whole
    // sync is in the file, or throws the storage error of any of its parts;
    // nothing of the sync is written then.
    QCoro::Task<void> finish(StoreBatch last);

private:
    void startOnWorker();

    std::shared_ptr<SqliteDb> m_db;
    std::shared_ptr<SyncWriteChannel> m_channel;
    std::optional<QCoro::Task<void>> m_written;
};

// Writes a batch and its encryption records inside the caller's transaction.
void writeStoreBatch(SqliteDb &db, const StoreBatch &batch);

} // namespace ostrel::matrix
