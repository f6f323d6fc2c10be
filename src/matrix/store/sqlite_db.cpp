/*
 * Wraps the SQLite C interface so that error codes become storage errors and handles are freed by
 * destructors. A statement goes through bind, step and the column readers, then reset before it is
 * bound again; run() does the stepping and the reset in one call. Statements keep the raw
 * connection pointer, so they must be gone before their SqliteDb.
 */
#include "matrix/store/sqlite_db.h"

#include "matrix/errors/matrix_error.h"

#include <sqlite3.h>

namespace ostrel::matrix {

namespace {

[[noreturn]] void fail(sqlite3 *db, const QString &what)
{
    throw MatrixError::storage(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

} // namespace

SqliteDb::SqliteDb(const QString &path)
{
    // NOMUTEX leaves out SQLite's own locking, so two threads must not use this connection at the
    // same time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString reason = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "out of memory");
        // A failed open can still give a handle, and the destructor does not run when the
        // constructor throws. The reason is copied first because the message belongs to the
        // handle.
        sqlite3_close(m_db);
        throw MatrixError::storage(QStringLiteral("cannot open %1: %2").arg(path, reason));
    }
    // A lock held by another connection is waited for up to 5 seconds before a statement fails as
    // busy.
    sqlite3_busy_timeout(m_db, 5000);
}

SqliteDb::~SqliteDb()
{
    // With a statement not yet finalized, SQLite refuses this close and the connection stays open.
    sqlite3_close(m_db);
}

void SqliteDb::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // SQLite allocated the message, so it is copied before it is freed.
        const QString text = QString::fromUtf8(message);
        sqlite3_free(message);
        throw MatrixError::storage(text);
    }
}

SqliteStatement SqliteDb::prepare(const char *sql)
{
    return SqliteStatement(m_db, sql);
}

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
    : m_db(db)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        fail(db, QStringLiteral("cannot prepare a statement"));
}

SqliteStatement::~SqliteStatement()
{
    // A moved-from statement holds null here, which SQLite ignores.
    sqlite3_finalize(m_statement);
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_db(other.m_db)
    , m_statement(std::exchange(other.m_statement, nullptr))
{
}

SqliteStatement &SqliteStatement::bind(int index, const QString &text)
{
    return bind(index, text.toUtf8());
}

SqliteStatement &SqliteStatement::bind(int index, const QByteArray &utf8)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the QString overload passes a
    // temporary that is gone after the call.
    if (sqlite3_bind_text(m_statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(m_db, QStringLiteral("cannot bind a value"));
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail(m_db, QStringLiteral("cannot bind a value"));
    return *this;
}

bool SqliteStatement::step()
{
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        fail(m_db, QStringLiteral("a statement failed"));
    return false;
}

void SqliteStatement::run()
{
    // Rows are passed over. When a step throws, the reset below is not reached.
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    // sqlite3_reset alone keeps the bound values. Clearing them makes a parameter left unbound
    // next time NULL, which writeRoomEvents relies on.
    sqlite3_clear_bindings(m_statement);
}

QString SqliteStatement::text(int column) const
{
    return QString::fromUtf8(bytes(column));
}

QByteArray SqliteStatement::bytes(int column) const
{
    // The pointer holds only until the next step or reset, so the bytes are copied out; NULL gives
    // an empty array.
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
    return QByteArray(data, sqlite3_column_bytes(m_statement, column));
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

} // namespace ostrel::matrix
