#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace ostrel::matrix {

class SqliteStatement;

// One SQLite connection, used only from the store worker. Failures throw
// storage errors that name the statement's purpose, never its values.
class SqliteDb
{
public:
    explicit SqliteDb(const QString &path);
    ~SqliteDb();
    SqliteDb(const SqliteDb &) = delete;
    SqliteDb &operator=(const SqliteDb &) = delete;

    void exec(const char *sql);
    SqliteStatement prepare(const char *sql);

    // Runs `body` in one transaction: committed when it returns, rolled back
    // when it throws.
    template <typename Body>
    void transaction(Body body);

    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

class SqliteStatement
{
public:
    SqliteStatement(sqlite3 *db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Binds are 1-based, as in SQLite.
    SqliteStatement &bind(int index, const QString &text);
    SqliteStatement &bind(int index, const QByteArray &utf8);
    SqliteStatement &bind(int index, qint64 value);
    // True while a row is available.
    bool step();
    // Runs the statement to its end and resets it for the next binds.
    void run();
    void reset();

    QString text(int column) const;
    QByteArray bytes(int column) const;
    qint64 integer(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

template <typename Body>
void SqliteDb::transaction(Body body)
{
    exec("BEGIN IMMEDIATE");
    try {
        body();
    } catch (...) {
        exec("ROLLBACK");
        throw;
    }
    exec("COMMIT");
}

} // namespace ostrel::matrix
