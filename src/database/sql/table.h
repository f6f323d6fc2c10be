#pragma once

#include "database/sql/field.h"
#include "database/sql/sql_error.h"
#include "database/sql/sql_value.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <tuple>
#include <vector>

// Declaring a table: a row struct (one field per column, value equality), a
// companion struct (one Field per column, plus `Field<qint64> rowid` when the
// table has no auto-increment key) and a table struct:
//
//   struct Spaces {
//       using Row = Space;
//       using Companion = SpacesCompanion;
//       static constexpr const char *tableName = "spaces"; // SQL name
//       static constexpr const char *rowClass = "Space";   // for text forms
//       static constexpr Column<&Space::id, &SpacesCompanion::id> id{.name = "id", .field = "id", .autoIncrementKey = true};
//       ...
//       static constexpr auto columns = std::make_tuple(id, ...);   // column order
//       static constexpr auto primaryKey = std::make_tuple(id);
//   };
//
// Column and table names are constants of the program; values only ever
// reach SQL as bound parameters.

namespace ostrel::sql {

// SQL text of the current-time default: whole Unix seconds.
inline constexpr const char *kCurrentTimeDefault = "(CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))";

// One condition of a WHERE clause, with the arguments of its placeholders.
struct Condition
{
    QString sql;
    SqlArgs args;
};

struct Ordering
{
    const char *column;
    bool descending = false;
};

// What a select of one table asks for. Conditions are joined with AND.
struct SelectOptions
{
    std::vector<Condition> where;
    std::optional<Ordering> orderBy;
    std::optional<qint64> limit;
};

inline QString quoted(const char *identifier)
{
    return QLatin1Char('"') + QLatin1String(identifier) + QLatin1Char('"');
}

template<typename Member>
struct MemberTraits;

template<typename Class_, typename Type_>
struct MemberTraits<Type_ Class_::*>
{
    using Class = Class_;
    using Type = Type_;
};

// A column: its SQL name, the row field's name and its definition. The SQL
// type and nullability follow from the row field's type (SqlCodec).
template<auto RowMember, auto CompanionMember>
struct Column
{
    using Row = typename MemberTraits<decltype(RowMember)>::Class;
    using Companion = typename MemberTraits<decltype(CompanionMember)>::Class;
    using Type = typename MemberTraits<decltype(RowMember)>::Type;
    static_assert(std::is_same_v<typename MemberTraits<decltype(CompanionMember)>::Type, Field<Type>>);

    static constexpr bool nullable = isNullableType<Type>;

    const char *name;
    const char *field;
    const char *defaultSql = nullptr; // as written after DEFAULT
    const char *references = nullptr; // "table (column)" of a REFERENCES clause
    bool autoIncrementKey = false;

    QString quotedName() const { return quoted(name); }

    // "name" TYPE NULL|NOT NULL [DEFAULT d] [constraint]
    QString definition() const
    {
        QString sql = quotedName() + QLatin1Char(' ') + QLatin1String(SqlCodec<Type>::sqlType)
                      + (nullable ? QLatin1String(" NULL") : QLatin1String(" NOT NULL"));
        if (defaultSql)
            sql += QLatin1String(" DEFAULT ") + QLatin1String(defaultSql);
        if constexpr (std::is_same_v<Type, bool>)
            sql += QLatin1String(" CHECK (") + quotedName() + QLatin1String(" IN (0, 1))");
        if (autoIncrementKey)
            sql += QLatin1String(" PRIMARY KEY AUTOINCREMENT");
        if (references)
            sql += QLatin1String(" REFERENCES ") + QLatin1String(references);
        return sql;
    }

    // Required on insert: NOT NULL, without default and not assigned by SQLite.
    bool requiredOnInsert() const { return !nullable && !defaultSql && !autoIncrementKey; }

    Condition eq(const Type &value) const { return {quotedName() + QLatin1String(" = ?"), {encode(value)}}; }
    Condition isNull() const { return {quotedName() + QLatin1String(" IS NULL"), {}}; }
    // SQLite's default LIKE: ASCII letters ignore case; "%" and "_" in
    // `pattern` are wildcards; there is no escape character.
    Condition like(const QString &pattern) const { return {quotedName() + QLatin1String(" LIKE ?"), {pattern}}; }
    Condition in(std::initializer_list<Type> values) const
    {
        Condition condition{quotedName() + QLatin1String(" IN ("), {}};
        for (const auto &value : values) {
            condition.sql += condition.args.empty() ? QLatin1String("?") : QLatin1String(", ?");
            condition.args.push_back(encode(value));
        }
        condition.sql += QLatin1Char(')');
        return condition;
    }
    Ordering asc() const { return {name, false}; }
    Ordering desc() const { return {name, true}; }

    const Type &of(const Row &row) const { return row.*RowMember; }
    const Field<Type> &of(const Companion &companion) const { return companion.*CompanionMember; }
    void readInto(Row &row, const SqlValue &value) const
    {
        row.*RowMember = SqlCodec<Type>::decode(value, QLatin1String(name));
    }
};

template<typename Table, typename Function>
void forEachColumn(Function &&function)
{
    std::apply([&](const auto &...column) { (function(column), ...); }, Table::columns);
}

template<typename Table>
QStringList quotedColumnNames()
{
    QStringList names;
    forEachColumn<Table>([&](const auto &column) { names.append(column.quotedName()); });
    return names;
}

// CREATE TABLE IF NOT EXISTS "t" (defs[, PRIMARY KEY (keys)]);
template<typename Table>
QString createTableSql()
{
    QStringList parts;
    bool autoIncrement = false;
    forEachColumn<Table>([&](const auto &column) {
        parts.append(column.definition());
        autoIncrement = autoIncrement || column.autoIncrementKey;
    });
    if (!autoIncrement) {
        QStringList keys;
        std::apply([&](const auto &...key) { (keys.append(key.quotedName()), ...); }, Table::primaryKey);
        parts.append(QLatin1String("PRIMARY KEY (") + keys.join(QLatin1String(", ")) + QLatin1Char(')'));
    }
    return QLatin1String("CREATE TABLE IF NOT EXISTS ") + quoted(Table::tableName) + QLatin1String(" (")
           + parts.join(QLatin1String(", ")) + QLatin1String(");");
}

template<typename Table, typename ColumnType>
QString addColumnSql(const ColumnType &column)
{
    return QLatin1String("ALTER TABLE ") + quoted(Table::tableName) + QLatin1String(" ADD COLUMN ") + column.definition()
           + QLatin1Char(';');
}

// Reads a row selected with quotedColumnNames<Table>(), in column order.
template<typename Table>
typename Table::Row readRow(const SqlRow &result)
{
    typename Table::Row row{};
    size_t index = 0;
    forEachColumn<Table>([&](const auto &column) { column.readInto(row, result.at(index++)); });
    return row;
}

// A companion's present fields, keyed by SQL column name (rowid included).
struct ColumnValues
{
    QStringList names; // quoted
    SqlArgs values;
};

template<typename Table>
ColumnValues presentValues(const typename Table::Companion &companion)
{
    ColumnValues present;
    forEachColumn<Table>([&](const auto &column) {
        if (const auto &field = column.of(companion); field.isPresent()) {
            present.names.append(column.quotedName());
            present.values.push_back(encode(field.value()));
        }
    });
    if constexpr (requires { companion.rowid; }) {
        if (companion.rowid.isPresent()) {
            present.names.append(QStringLiteral("\"rowid\""));
            present.values.push_back(companion.rowid.value());
        }
    }
    return present;
}

// Throws ValidationError for the first column required on insert that the
// companion leaves absent.
template<typename Table>
void validateForInsert(const typename Table::Companion &companion)
{
    forEachColumn<Table>([&](const auto &column) {
        if (column.requiredOnInsert() && !column.of(companion).isPresent())
            throw ValidationError(QLatin1String(column.field), QStringLiteral("This value was required, but isn't present"));
    });
}

// Text, JSON and hash forms of stored values.
inline QString describe(const QString &value) { return value; }
inline QString describe(qint64 value) { return QString::number(value); }
inline QString describe(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString describe(const QDateTime &value) { return value.toString(Qt::ISODateWithMs); }
template<typename T>
QString describe(const std::optional<T> &value)
{
    return value ? describe(*value) : QStringLiteral("null");
}

inline QJsonValue toJsonValue(const QString &value) { return value; }
inline QJsonValue toJsonValue(qint64 value) { return value; }
inline QJsonValue toJsonValue(bool value) { return value; }
inline QJsonValue toJsonValue(const QDateTime &value) { return value.toMSecsSinceEpoch(); }
template<typename T>
QJsonValue toJsonValue(const std::optional<T> &value)
{
    return value ? toJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

template<typename T>
size_t hashValue(const std::optional<T> &value, size_t seed)
{
    return value ? qHash(*value, seed) : qHash(0, seed);
}
template<typename T>
size_t hashValue(const T &value, size_t seed)
{
    return qHash(value, seed);
}

// "Account(userId: @a:b, ..., createdAt: 2024-01-02T03:04:05.000)"
template<typename Table>
QString rowToString(const typename Table::Row &row)
{
    QStringList fields;
    forEachColumn<Table>(
        [&](const auto &column) { fields.append(QLatin1String(column.field) + QLatin1String(": ") + describe(column.of(row))); });
    return QLatin1String(Table::rowClass) + QLatin1Char('(') + fields.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Keys are the row field names; date-times are milliseconds since the epoch.
template<typename Table>
QJsonObject rowToJson(const typename Table::Row &row)
{
    QJsonObject json;
    forEachColumn<Table>([&](const auto &column) { json.insert(QLatin1String(column.field), toJsonValue(column.of(row))); });
    return json;
}

template<typename Table>
size_t hashRow(const typename Table::Row &row, size_t seed = 0)
{
    forEachColumn<Table>([&](const auto &column) { seed = hashValue(column.of(row), seed); });
    return seed;
}

} // namespace ostrel::sql
