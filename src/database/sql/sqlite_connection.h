#pragma once

#include "database/sql/sql_value.h"

#include <QString>

#include <map>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel::sql {

// The outcome of a statement that returns no rows.
struct ExecResult
{
    qint64 changes = 0;         // rows inserted, updated or deleted
    qint64 lastInsertRowId = 0; // meaningful after an insert only
};

// One open SQLite connection. Not thread-safe: it is used only by the thread
// that runs the database's statements. Prepared statements are kept and
// reused by SQL text. Every failure throws SqlError with SQLite's message.
class SqliteConnection
{
public:
    // Opens (creating when missing) the file at `path`, open to its owner
    // only. A statement waits up to a few seconds for a lock another
    // connection holds.
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    SqlRows query(const QString &sql, const SqlArgs &args);
    ExecResult execute(const QString &sql, const SqlArgs &args);

    // Whether a transaction is open (SQLite ends one by itself on some errors).
    bool inTransaction() const;

private:
    class Statement;

    // Creates the file 0600 when missing; makes it and its journal files so.
    static void restrictToOwner(const QString &path);

    sqlite3_stmt *prepare(const QString &sql, const SqlArgs &args);
    [[noreturn]] void fail(const QString &sql) const;

    sqlite3 *m_db = nullptr;
    std::map<QString, sqlite3_stmt *> m_statements;
};

} // namespace ostrel::sql
