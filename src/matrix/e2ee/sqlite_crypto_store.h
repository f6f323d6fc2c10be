#pragma once

#include "matrix/e2ee/crypto_store.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class SqliteDb;
}

namespace ostrel::matrix::e2ee {

// The crypto store as tables of a client's store file, on the Matrix store
// worker beside the client store (its own connection to the same file).
class SqliteCryptoStore : public CryptoStore
{
public:
    // Opens `path` (normally ClientStore::path()) and creates the crypto
    // tables when missing.
    static QCoro::Task<std::shared_ptr<SqliteCryptoStore>> open(QString path);
    ~SqliteCryptoStore() override;

    QCoro::Task<CryptoRecords> load() override;
    void write(CryptoRecords records) override;
    QCoro::Task<void> flush() override;
    QCoro::Task<void> clear() override;

private:
    explicit SqliteCryptoStore(std::shared_ptr<SqliteDb> db);

    std::shared_ptr<SqliteDb> m_db;
};

} // namespace ostrel::matrix::e2ee
