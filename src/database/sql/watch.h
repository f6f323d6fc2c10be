#pragma once

#include "core/providers/async_value.h"
#include "database/sql/sql_database.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

namespace ostrel::sql {

// A watched query. It runs once after it is created (its first result thus
// arrives through the event loop, after the creator has connected) and again
// after every write through the database's typed operations to one of the
// tables it reads, even when the result is unchanged; raw statements do not
// trigger it. Each run ends in valueChanged() (the result is then value()) or
// in error() with the failure's message. Deleting the watch stops it; it
// must not outlive its database.
class WatchBase : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void valueChanged();
    void error(const QString &message);

protected:
    WatchBase(SqlDatabase &database, QSet<QString> tables);

    virtual void refresh() = 0;

    SqlDatabase &m_database;

private:
    QSet<QString> m_tables;
};

template<typename T>
class Watch : public WatchBase
{
public:
    using Query = std::function<T(SqlSession &)>;

    Watch(SqlDatabase &database, QSet<QString> tables, Query query)
        : WatchBase(database, std::move(tables)), m_query(std::move(query))
    {
        refresh();
    }

    // The latest result; empty before the first one and while only errors came.
    const std::optional<T> &value() const { return m_value; }

private:
    void refresh() override
    {
        auto result = std::make_shared<std::optional<T>>();
        m_database.submit([result, query = m_query](SqlSession &session) { result->emplace(query(session)); },
                          [self = QPointer<Watch>(this), result](std::exception_ptr failure) {
                              if (!self)
                                  return;
                              if (failure) {
                                  Q_EMIT self->error(describeException(failure));
                                  return;
                              }
                              self->m_value = std::move(*result);
                              Q_EMIT self->valueChanged();
                          });
    }

    Query m_query;
    std::optional<T> m_value;
};

// Creates a watch of `query` over `tables`; the caller owns it.
template<typename T>
std::unique_ptr<Watch<T>> watch(SqlDatabase &database, QSet<QString> tables, typename Watch<T>::Query query)
{
    return std::make_unique<Watch<T>>(database, std::move(tables), std::move(query));
}

} // namespace ostrel::sql
