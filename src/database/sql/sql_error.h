#pragma once

#include <QString>

#include <stdexcept>

namespace ostrel::sql {

// A failure of the database: a statement SQLite refused, a value of the wrong
// kind in a result, more rows than a single-row query allows, a closed
// database. what() is the message as the caller shows it.
class SqlError : public std::runtime_error
{
public:
    explicit SqlError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// A partial row that cannot be written: `field` (the row field's name, such
// as "userId") is absent where the write requires it. Raised before any SQL
// runs, so nothing is written.
class ValidationError : public SqlError
{
public:
    ValidationError(QString field, const QString &reason)
        : SqlError(QStringLiteral("Invalid data for field %1: %2").arg(field, reason)), m_field(std::move(field))
    {
    }

    const QString &field() const { return m_field; }

private:
    QString m_field;
};

} // namespace ostrel::sql
