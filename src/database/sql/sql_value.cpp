#include "database/sql/sql_value.h"

#include <QTimeZone>

namespace ostrel::sql {

namespace {

QString describeValue(const SqlValue &value)
{
    struct Describe
    {
        QString operator()(std::monostate) const { return QStringLiteral("null"); }
        QString operator()(qint64 number) const { return QString::number(number); }
        QString operator()(double number) const { return QString::number(number); }
        QString operator()(const QString &text) const { return text; }
        QString operator()(const QByteArray &blob) const { return QStringLiteral("<%1 bytes>").arg(blob.size()); }
    };
    return std::visit(Describe{}, value);
}

[[noreturn]] void throwWrongKind(QAnyStringView column, const char *expected, const SqlValue &value)
{
    throw SqlError(isNull(value) ? QStringLiteral("Unexpected NULL in column %1").arg(column.toString())
                                 : QStringLiteral("Column %1 does not hold %2").arg(column.toString(), QLatin1String(expected)));
}

} // namespace

QString SqlCodec<QString>::decode(const SqlValue &value, QAnyStringView column)
{
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    // SQLite may hand back a number stored in a TEXT column; read it as text.
    if (std::holds_alternative<qint64>(value) || std::holds_alternative<double>(value))
        return describeValue(value);
    throwWrongKind(column, "text", value);
}

qint64 SqlCodec<qint64>::decode(const SqlValue &value, QAnyStringView column)
{
    if (const auto *number = std::get_if<qint64>(&value))
        return *number;
    if (const auto *real = std::get_if<double>(&value))
        return qint64(*real);
    throwWrongKind(column, "a whole number", value);
}

QDateTime SqlCodec<QDateTime>::decode(const SqlValue &value, QAnyStringView column)
{
    // Not Qt::LocalTime: Qt re-reads the system zone (a stat() of
    // /etc/localtime) for every such value, which dominates reading a few
    // dozen rows. The zone is looked up once per thread.
    thread_local const QTimeZone zone = QTimeZone::systemTimeZone();
    return QDateTime::fromSecsSinceEpoch(SqlCodec<qint64>::decode(value, column), zone);
}

const SqlValue &SqlRow::value(QAnyStringView column) const
{
    for (qsizetype index = 0; index < m_names->size(); ++index) {
        if (QAnyStringView::equal(m_names->at(index), column))
            return m_values[size_t(index)];
    }
    throw SqlError(QStringLiteral("No column named %1 in the result").arg(column.toString()));
}

} // namespace ostrel::sql
