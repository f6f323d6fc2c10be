#pragma once

#include "database/sql/sql_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace ostrel::sql {

// One SQLite value, as bound to a statement or read from a result column.
using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;
using SqlArgs = std::vector<SqlValue>;

inline bool isNull(const SqlValue &value)
{
    return std::holds_alternative<std::monostate>(value);
}

// How a program type is stored (the storage conventions shared by every
// table): text as TEXT, whole numbers as INTEGER, booleans as INTEGER 0/1,
// date-times as INTEGER whole seconds since the Unix epoch, read back in the
// system time zone (local wall time). std::optional<T> is the nullable form of
// T. Decoding a NULL into a non-optional type throws SqlError naming the column.
template<typename T>
struct SqlCodec;

template<>
struct SqlCodec<QString>
{
    static constexpr const char *sqlType = "TEXT";
    static SqlValue encode(const QString &value) { return value; }
    static QString decode(const SqlValue &value, QAnyStringView column);
};

template<>
struct SqlCodec<qint64>
{
    static constexpr const char *sqlType = "INTEGER";
    static SqlValue encode(qint64 value) { return value; }
    static qint64 decode(const SqlValue &value, QAnyStringView column);
};

template<>
struct SqlCodec<bool>
{
    static constexpr const char *sqlType = "INTEGER";
    static SqlValue encode(bool value) { return qint64(value ? 1 : 0); }
    static bool decode(const SqlValue &value, QAnyStringView column) { return SqlCodec<qint64>::decode(value, column) != 0; }
};

template<>
struct SqlCodec<QDateTime>
{
    static constexpr const char *sqlType = "INTEGER";
    static SqlValue encode(const QDateTime &value) { return qint64(value.toSecsSinceEpoch()); }
    static QDateTime decode(const SqlValue &value, QAnyStringView column);
};

template<typename T>
struct SqlCodec<std::optional<T>>
{
    static constexpr const char *sqlType = SqlCodec<T>::sqlType;
    static SqlValue encode(const std::optional<T> &value) { return value ? SqlCodec<T>::encode(*value) : SqlValue{}; }
    static std::optional<T> decode(const SqlValue &value, QAnyStringView column)
    {
        if (isNull(value))
            return std::nullopt;
        return SqlCodec<T>::decode(value, column);
    }
};

template<typename T>
inline constexpr bool isNullableType = false;
template<typename T>
inline constexpr bool isNullableType<std::optional<T>> = true;

template<typename T>
SqlValue encode(const T &value)
{
    return SqlCodec<T>::encode(value);
}

// One result row, read by column name.
class SqlRow
{
public:
    SqlRow(std::shared_ptr<const QStringList> names, std::vector<SqlValue> values)
        : m_names(std::move(names)), m_values(std::move(values))
    {
    }

    // Throws SqlError when the row has no such column.
    const SqlValue &value(QAnyStringView column) const;
    const SqlValue &at(size_t index) const { return m_values.at(index); }

    template<typename T>
    T read(QAnyStringView column) const
    {
        return SqlCodec<T>::decode(value(column), column);
    }

private:
    std::shared_ptr<const QStringList> m_names;
    std::vector<SqlValue> m_values;
};

using SqlRows = std::vector<SqlRow>;

} // namespace ostrel::sql
