#pragma once

#include "database/sql/sqlite_connection.h"
#include "database/sql/table.h"

#include <QSet>

namespace ostrel::sql {

// The database as a job on its worker thread sees it: raw statements and the
// typed operations over declared tables (see table.h). Valid only during the
// job that received it; never touched from another thread.
//
// Typed writes record the table they wrote, and the database notifies that
// table's watchers once the job (or its transaction) has completed. Raw
// statements (execute, select) notify nobody.
class SqlSession
{
public:
    explicit SqlSession(SqliteConnection &connection) : m_connection(connection) {}

    // Raw statements with bound arguments.
    SqlRows select(const QString &sql, const SqlArgs &args = {}) { return m_connection.query(sql, args); }
    ExecResult execute(const QString &sql, const SqlArgs &args = {}) { return m_connection.execute(sql, args); }

    // Runs `work` as one transaction: committed when it returns, rolled back
    // (with its writes forgotten by the watchers) when it throws; the error
    // that `work` threw is the one that comes out. Transactions do not nest.
    template<typename Work>
    auto transaction(Work &&work) -> decltype(work())
    {
        const QSet<QString> before = m_written;
        execute(QStringLiteral("BEGIN"));
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                execute(QStringLiteral("COMMIT"));
            } else {
                auto result = work();
                execute(QStringLiteral("COMMIT"));
                return result;
            }
        } catch (...) {
            if (m_connection.inTransaction())
                execute(QStringLiteral("ROLLBACK"));
            m_written = before;
            throw;
        }
    }

    // The tables written since the last call.
    QSet<QString> takeWrittenTables() { return std::exchange(m_written, {}); }

    // --- Schema -----------------------------------------------------------

    template<typename Table>
    void createTable()
    {
        execute(createTableSql<Table>());
    }

    template<typename Table, typename ColumnType>
    void addColumn(const ColumnType &column)
    {
        execute(addColumnSql<Table>(column));
    }

    // --- Reads ------------------------------------------------------------

    template<typename Table>
    std::vector<typename Table::Row> selectRows(const SelectOptions &options = {})
    {
        std::vector<typename Table::Row> rows;
        for (const auto &result : runSelect(Table::tableName, quotedColumnNames<Table>(), options))
            rows.push_back(readRow<Table>(result));
        return rows;
    }

    // The one matching row, or nothing; throws SqlError when more match.
    template<typename Table>
    std::optional<typename Table::Row> selectSingle(const SelectOptions &options)
    {
        auto rows = selectRows<Table>(options);
        if (rows.size() > 1)
            throw SqlError(QStringLiteral("Expected at most one row of %1, got %2").arg(QLatin1String(Table::tableName)).arg(rows.size()));
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    template<typename Table>
    bool exists(std::vector<Condition> where)
    {
        return !runSelect(Table::tableName, {QStringLiteral("1")}, {std::move(where), std::nullopt, 1}).empty();
    }

    // COUNT(*) of the table.
    template<typename Table>
    qint64 count()
    {
        return aggregate(Table::tableName, QStringLiteral("COUNT(*)")).value_or(0);
    }

    // MAX of an integer column; nothing when the table is empty.
    template<typename Table, typename ColumnType>
    std::optional<qint64> max(const ColumnType &column)
    {
        return aggregate(Table::tableName, QLatin1String("MAX(") + column.quotedName() + QLatin1Char(')'));
    }

    // --- Writes -----------------------------------------------------------

    enum class InsertMode { Plain, OrReplace };

    // Returns the new row's id.
    template<typename Table>
    qint64 insert(const typename Table::Companion &companion, InsertMode mode = InsertMode::Plain)
    {
        validateForInsert<Table>(companion);
        return runInsert(Table::tableName, presentValues<Table>(companion), mode);
    }

    // Inserts; on a primary-key conflict updates the present columns of the
    // existing row instead. Returns the written row's id.
    template<typename Table>
    qint64 upsert(const typename Table::Companion &companion)
    {
        validateForInsert<Table>(companion);
        QStringList keys;
        std::apply([&](const auto &...key) { (keys.append(key.quotedName()), ...); }, Table::primaryKey);
        return runUpsert(Table::tableName, presentValues<Table>(companion), keys);
    }

    // Sets the present columns on the rows matching `where` (every row when
    // empty). Returns the number of rows changed.
    template<typename Table>
    qint64 update(const typename Table::Companion &companion, std::vector<Condition> where)
    {
        return runUpdate(Table::tableName, assignmentsOf(presentValues<Table>(companion)), std::move(where));
    }

    // Replaces the row named by the companion's primary key as a whole: present
    // columns take their values, absent ones their default where they have one
    // and otherwise keep theirs. Validated as an insert; fails when a key
    // column is absent. Returns whether a row changed.
    template<typename Table>
    bool replace(const typename Table::Companion &companion)
    {
        validateForInsert<Table>(companion);
        Assignments set;
        std::vector<Condition> where;
        std::apply([&](const auto &...key) { (where.push_back(keyCondition(key, companion)), ...); }, Table::primaryKey);
        forEachColumn<Table>([&](const auto &column) {
            if (isKey<Table>(column.name))
                return;
            if (const auto &field = column.of(companion); field.isPresent()) {
                set.clauses.append(column.quotedName() + QLatin1String(" = ?"));
                set.args.push_back(encode(field.value()));
            } else if (column.defaultSql) {
                set.clauses.append(column.quotedName() + QLatin1String(" = ") + QLatin1String(column.defaultSql));
            }
        });
        return runUpdate(Table::tableName, std::move(set), std::move(where)) > 0;
    }

    // Returns the number of rows deleted; every row when `where` is empty.
    template<typename Table>
    qint64 remove(std::vector<Condition> where)
    {
        return runDelete(Table::tableName, std::move(where));
    }

private:
    // The clauses of a SET list ("col" = ? or "col" = default) and their args.
    struct Assignments
    {
        QStringList clauses;
        SqlArgs args;
    };

    static Assignments assignmentsOf(const ColumnValues &values);

    template<typename Table>
    static bool isKey(const char *name)
    {
        return std::apply([&](const auto &...key) { return ((qstrcmp(key.name, name) == 0) || ...); }, Table::primaryKey);
    }

    template<typename ColumnType>
    static Condition keyCondition(const ColumnType &key, const typename ColumnType::Companion &companion)
    {
        const auto &field = key.of(companion);
        if (!field.isPresent())
            throw ValidationError(QLatin1String(key.field), QStringLiteral("The key of the row to replace is absent"));
        return key.eq(field.value());
    }

    SqlRows runSelect(const char *table, const QStringList &columns, const SelectOptions &options);
    std::optional<qint64> aggregate(const char *table, const QString &expression);
    qint64 runInsert(const char *table, const ColumnValues &values, InsertMode mode);
    qint64 runUpsert(const char *table, const ColumnValues &values, const QStringList &keys);
    qint64 runUpdate(const char *table, Assignments set, std::vector<Condition> where);
    qint64 runDelete(const char *table, std::vector<Condition> where);
    ExecResult write(const char *table, const QString &sql, const SqlArgs &args);

    SqliteConnection &m_connection;
    QSet<QString> m_written;
};

} // namespace ostrel::sql
