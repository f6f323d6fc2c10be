/*
 * Builds the SQL text and the argument list behind SqlSession's typed table templates. Values are
 * bound to ? marks, so clauses and their arguments have to be appended in the same order. Reads go
 * out through select(), while insert, update and delete go through write(), which also records the
 * table in m_written for the watchers.
 */
#include "database/sql/sql_session.h"

namespace ostrel::sql {

namespace {

// Adds the condition arguments behind those already in `args`, so an UPDATE's SET values stay
// first, as their marks do. Conditions are joined as they stand: one containing OR must bring its
// own parentheses.
void appendWhere(QString &sql, SqlArgs &args, std::vector<Condition> where)
{
    QStringList conditions;
    for (auto &condition : where) {
        conditions.append(condition.sql);
        std::move(condition.args.begin(), condition.args.end(), std::back_inserter(args));
    }
    if (!conditions.isEmpty())
        sql += QLatin1String(" WHERE ") + conditions.join(QLatin1String(" AND "));
}

QString placeholders(qsizetype count)
{
    QStringList marks(count, QStringLiteral("?"));
    return marks.join(QLatin1String(", "));
}

} // namespace

SqlSession::Assignments SqlSession::assignmentsOf(const ColumnValues &values)
{
    Assignments set{{}, values.values};
    for (const auto &name : values.names)
        set.clauses.append(name + QLatin1String(" = ?"));
    return set;
}

SqlRows SqlSession::runSelect(const char *table, const QStringList &columns, const SelectOptions &options)
{
    QString sql = QLatin1String("SELECT ") + columns.join(QLatin1String(", ")) + QLatin1String(" FROM ") + quoted(table);
    SqlArgs args;
    appendWhere(sql, args, options.where);
    if (options.orderBy)
        sql += QLatin1String(" ORDER BY ") + quoted(options.orderBy->column)
               + (options.orderBy->descending ? QLatin1String(" DESC") : QLatin1String(" ASC"));
    if (options.limit) {
        // The limit is bound rather than spelled out, so different limits share one cached
        // statement. Its mark comes last, hence its argument too.
        sql += QLatin1String(" LIMIT ?");
        args.push_back(*options.limit);
    }
    return select(sql, args);
}

// An aggregate without GROUP BY yields one row even for an empty table, so front() is valid. MAX
// over no rows is NULL, which reads as nullopt.
std::optional<qint64> SqlSession::aggregate(const char *table, const QString &expression)
{
    const auto rows = select(QLatin1String("SELECT ") + expression + QLatin1String(" AS value FROM ") + quoted(table));
    return rows.front().read<std::optional<qint64>>(u"value");
}

qint64 SqlSession::runInsert(const char *table, const ColumnValues &values, InsertMode mode)
{
    QString sql = mode == InsertMode::OrReplace ? QLatin1String("INSERT OR REPLACE INTO ") : QLatin1String("INSERT INTO ");
    sql += quoted(table);
    // SQLite's grammar has no empty column list, so a row without present columns needs this form.
    if (values.names.isEmpty())
        sql += QLatin1String(" DEFAULT VALUES");
    else
        sql += QLatin1String(" (") + values.names.join(QLatin1String(", ")) + QLatin1String(") VALUES (")
               + placeholders(values.names.size()) + QLatin1Char(')');
    return write(table, sql, values.values).lastInsertRowId;
}

// "excluded" is the row the insert offered: names "id" and "name" give SET "id" = "excluded"."id",
// "name" = "excluded"."name". Columns not listed keep their stored values on conflict.
qint64 SqlSession::runUpsert(const char *table, const ColumnValues &values, const QStringList &keys)
{
    QStringList updates;
    for (const auto &name : values.names)
        updates.append(name + QLatin1String(" = \"excluded\".") + name);
    const QString sql = QLatin1String("INSERT INTO ") + quoted(table) + QLatin1String(" (") + values.names.join(QLatin1String(", "))
                        + QLatin1String(") VALUES (") + placeholders(values.names.size()) + QLatin1String(") ON CONFLICT (")
                        + keys.join(QLatin1String(", ")) + QLatin1String(") DO UPDATE SET ") + updates.join(QLatin1String(", "))
                        + QLatin1String(" RETURNING rowid AS id");
    // RETURNING gives the written row's id on both paths; last_insert_rowid()
    // would keep a stale value when the conflict path updates.
    const auto rows = select(sql, values.values);
    // select() records nothing, so the table is marked here, once the statement has succeeded.
    m_written.insert(QLatin1String(table));
    return rows.front().read<qint64>(u"id");
}

qint64 SqlSession::runUpdate(const char *table, Assignments set, std::vector<Condition> where)
{
    // An empty SET list would be a syntax error; returning early also leaves the table unmarked.
    if (set.clauses.isEmpty())
        return 0;
    QString sql = QLatin1String("UPDATE ") + quoted(table) + QLatin1String(" SET ") + set.clauses.join(QLatin1String(", "));
    appendWhere(sql, set.args, std::move(where));
    return write(table, sql, set.args).changes;
}

qint64 SqlSession::runDelete(const char *table, std::vector<Condition> where)
{
    QString sql = QLatin1String("DELETE FROM ") + quoted(table);
    SqlArgs args;
    appendWhere(sql, args, std::move(where));
    return write(table, sql, args).changes;
}

// A statement that throws leaves m_written as it was; one that changes zero rows still marks the
// table.
ExecResult SqlSession::write(const char *table, const QString &sql, const SqlArgs &args)
{
    const auto result = execute(sql, args);
    m_written.insert(QLatin1String(table));
    return result;
}

} // namespace ostrel::sql
