#include "database/sql/sqlite_connection.h"

#include "core/utils/logger.h"
#include "core/utils/private_files.h"

#include <QFile>

#include <sqlite3.h>

namespace ostrel::sql {

namespace {

// Prepared statements kept at most; dynamic SQL (such as IN lists of varying
// length) must not grow the cache without bound.
constexpr size_t kStatementCacheLimit = 128;

// How long a statement waits for a lock that another connection holds.
constexpr int kBusyTimeoutMs = 5000;

void bindValue(sqlite3_stmt *statement, int index, const SqlValue &value)
{
    struct Bind
    {
        sqlite3_stmt *statement;
        int index;
        int operator()(std::monostate) const { return sqlite3_bind_null(statement, index); }
        int operator()(qint64 number) const { return sqlite3_bind_int64(statement, index, number); }
        int operator()(double number) const { return sqlite3_bind_double(statement, index, number); }
        int operator()(const QString &text) const
        {
            const QByteArray utf8 = text.toUtf8();
            return sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        int operator()(const QByteArray &blob) const
        {
            return sqlite3_bind_blob(statement, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        }
    };
    std::visit(Bind{statement, index}, value);
}

SqlValue columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    default:
        return {};
    }
}

} // namespace

// Resets a cached statement when a run ends, however it ends.
class SqliteConnection::Statement
{
public:
    explicit Statement(sqlite3_stmt *statement) : m_statement(statement) {}
    ~Statement()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement;
};

SqliteConnection::SqliteConnection(const QString &path)
{
    restrictToOwner(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(m_db);
        throw SqlError(QStringLiteral("Unable to open database %1: %2").arg(path, message));
    }
    // Another connection to the file (a tool, a second process) holds its
    // lock only briefly: wait for it rather than fail the statement.
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
}

void SqliteConnection::restrictToOwner(const QString &path)
{
    // SQLite gives its journal and WAL files the mode of the database file,
    // so a new file is created private before SQLite opens it.
    QFile file(path);
    if (!file.exists() && !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw SqlError(QStringLiteral("Unable to create database %1: %2").arg(path, file.errorString()));
    // Files of earlier versions were open to everyone.
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) {
        if (!makePrivateFile(path + QLatin1String(suffix)))
            throw SqlError(QStringLiteral("Unable to restrict %1 to its owner").arg(path + QLatin1String(suffix)));
    }
}

SqliteConnection::~SqliteConnection()
{
    for (const auto &[sql, statement] : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

sqlite3_stmt *SqliteConnection::prepare(const QString &sql, const SqlArgs &args)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        if (m_statements.size() >= kStatementCacheLimit) {
            for (const auto &[text, statement] : m_statements)
                sqlite3_finalize(statement);
            m_statements.clear();
        }
        sqlite3_stmt *statement = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK)
            fail(sql);
        if (!statement)
            throw SqlError(QStringLiteral("Empty statement: %1").arg(sql));
        found = m_statements.emplace(sql, statement).first;
    }
    sqlite3_stmt *statement = found->second;
    if (int(args.size()) != sqlite3_bind_parameter_count(statement))
        throw SqlError(QStringLiteral("%1 arguments given for %2 parameters: %3")
                           .arg(args.size())
                           .arg(sqlite3_bind_parameter_count(statement))
                           .arg(sql));
    for (size_t i = 0; i < args.size(); ++i)
        bindValue(statement, int(i) + 1, args[i]);
    return statement;
}

SqlRows SqliteConnection::query(const QString &sql, const SqlArgs &args)
{
    Statement statement(prepare(sql, args));
    const int columns = sqlite3_column_count(statement.get());
    auto names = std::make_shared<QStringList>();
    for (int i = 0; i < columns; ++i)
        names->append(QString::fromUtf8(sqlite3_column_name(statement.get(), i)));

    SqlRows rows;
    int status;
    while ((status = sqlite3_step(statement.get())) == SQLITE_ROW) {
        std::vector<SqlValue> values;
        values.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i)
            values.push_back(columnValue(statement.get(), i));
        rows.emplace_back(names, std::move(values));
    }
    if (status != SQLITE_DONE)
        fail(sql);
    return rows;
}

ExecResult SqliteConnection::execute(const QString &sql, const SqlArgs &args)
{
    Statement statement(prepare(sql, args));
    int status;
    while ((status = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (status != SQLITE_DONE)
        fail(sql);
    return {sqlite3_changes64(m_db), sqlite3_last_insert_rowid(m_db)};
}

bool SqliteConnection::inTransaction() const
{
    return sqlite3_get_autocommit(m_db) == 0;
}

void SqliteConnection::fail(const QString &sql) const
{
    // The error carries SQLite's own reason alone, since callers show it to
    // the user ("database or disk is full"); the statement and the code are
    // for the log.
    const QString reason = QString::fromUtf8(sqlite3_errmsg(m_db));
    static const Logger log(QStringLiteral("SqliteConnection"));
    log.log(LogLevel::Fine, QStringLiteral("Statement failed with code %1: %2").arg(sqlite3_extended_errcode(m_db)).arg(sql), reason);
    throw SqlError(reason);
}

} // namespace ostrel::sql
