#pragma once

#include "matrix/e2ee/crypto_records.h"

#include <QCoro/QCoroTask>

namespace ostrel::matrix::e2ee {

// The size of the key that encrypts every pickle of a crypto store.
inline constexpr qsizetype pickleKeySize = 32;

// Where a client's end-to-end-encryption state lives between runs. It only
// ever sees pickles (encrypted with the pickle key, which stays in the
// operating system's secret store) and public data. Failures throw a
// storage MatrixError.
class CryptoStore
{
public:
    virtual ~CryptoStore() = default;

    // Every stored record.
    virtual QCoro::Task<CryptoRecords> load() = 0;
    // Queues the records' writes without waiting; they are applied in order,
    // each batch in one transaction, and later loads see them.
    virtual void write(CryptoRecords records) = 0;
    // Waits until every queued write has reached the store.
    virtual QCoro::Task<void> flush() = 0;
    // Forgets everything (the device was logged out).
    virtual QCoro::Task<void> clear() = 0;
};

} // namespace ostrel::matrix::e2ee
