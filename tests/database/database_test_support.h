#pragma once

// Helpers shared by the database tests: files made from SQL with the plain
// SQLite API, awaiting tasks, and recording what watches emit.

#include "database/database.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <variant>

namespace ostrel::testing {

// Runs `sql` (several statements allowed) on the file at `path`, outside the
// program's database layer.
inline void runSql(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    QVERIFY(sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK);
    char *error = nullptr;
    const int status = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = error ? QString::fromUtf8(error) : QString();
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(status == SQLITE_OK, qPrintable(message));
}

// The first column of every row of `sql`, as text ("NULL" for null).
inline QStringList queryColumn(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *statement = nullptr;
    QStringList values;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            values.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
    } else {
        values.append(QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

inline int userVersion(const QString &path)
{
    return queryColumn(path, QStringLiteral("PRAGMA user_version")).value(0).toInt();
}

inline QStringList columnsOf(const QString &path, const QString &table)
{
    return queryColumn(path, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
}

namespace detail {

template<typename T>
struct Outcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    std::exception_ptr error;
    bool finished = false;
};

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, Outcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.finished = true;
    loop.quit();
}

} // namespace detail

// Awaits a task on a nested event loop and rethrows its failure
// (QCoro::waitFor would wait forever on a task that throws).
template<typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    detail::Outcome<T> outcome;
    detail::settle(std::move(task), outcome, loop);
    if (!outcome.finished)
        loop.exec();
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

// The message of the exception a task ends with; empty when it succeeds.
template<typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// Everything a watch emitted, in order: values, or error messages.
template<typename T>
class WatchRecorder
{
public:
    using Event = std::variant<T, QString>;

    explicit WatchRecorder(std::unique_ptr<sql::Watch<T>> watch) : m_watch(std::move(watch))
    {
        QObject::connect(m_watch.get(), &sql::WatchBase::valueChanged, [this] { events.emplace_back(*m_watch->value()); });
        QObject::connect(m_watch.get(), &sql::WatchBase::error, [this](const QString &message) { events.emplace_back(message); });
    }

    // Waits until `count` events have come.
    bool waitFor(size_t count)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, 5000) && events.size() == count;
    }

    std::vector<Event> events;

private:
    std::unique_ptr<sql::Watch<T>> m_watch;
};

// A database over a file in a fresh temporary directory.
struct TempDatabase
{
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("ostrel_app.sqlite"));
    std::unique_ptr<OstrelDatabase> db = std::make_unique<OstrelDatabase>(path);

    OstrelDatabase *operator->() { return db.get(); }
};

} // namespace ostrel::testing
