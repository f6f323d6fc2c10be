#pragma once

#include "matrix/e2ee/crypto_records.h"

namespace ostrel::matrix {
class SqliteDb;
}

// The SQL of the crypto tables inside a client's store file ("crypto_*"),
// run on the store worker only.
namespace ostrel::matrix::e2ee::crypto_tables {

void createSchema(SqliteDb &db);
CryptoRecords readAll(SqliteDb &db);
// Applies the records in one transaction: removals first, then the writes.
void apply(SqliteDb &db, const CryptoRecords &records);
// As apply(), inside the caller's transaction.
void write(SqliteDb &db, const CryptoRecords &records);
void clearAll(SqliteDb &db);

} // namespace ostrel::matrix::e2ee::crypto_tables
