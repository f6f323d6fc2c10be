#pragma once

#include "database/sql/sql_session.h"
#include "database/sql/sql_worker.h"

#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel::sql {

// How a file is brought to the schema the program expects. The version step
// runs once per opening, before the first statement: it reads PRAGMA
// user_version; when that differs from `schemaVersion` it runs `onCreate` (a
// new file, version 0) or `onUpgrade` (any other version, lower or higher) and
// then writes `schemaVersion`, all in one transaction. When a step fails, the
// file (its stored version included) stays as it was, the statement that
// caused the opening fails with that error, and the next statement tries the
// opening again.
struct Migration
{
    int schemaVersion = 0;
    std::function<void(SqlSession &)> onCreate;
    std::function<void(SqlSession &, int from)> onUpgrade;
};

// A database file served by one worker thread that owns its only connection.
//
// Use it from the thread that created it (the event loop of the program):
// every statement runs on the worker, in the order issued, and its result
// comes back as a QCoro task that resumes on this object's thread. No SQL runs
// on the calling thread. The file is opened lazily, by the first statement;
// `locate` runs then (on the worker) and may throw to fail it.
//
// After a job that wrote tables through the typed operations of SqlSession,
// tablesUpdated() is emitted with their names before the job's caller
// resumes; watchers (Watch) re-run on it.
class SqlDatabase : public QObject
{
    Q_OBJECT

public:
    using Locator = std::function<QString()>;
    using Work = std::function<void(SqlSession &)>;
    using Done = std::function<void(std::exception_ptr error)>;

    SqlDatabase(Locator locate, Migration migration, QObject *parent = nullptr);
    ~SqlDatabase() override;

    // Runs `work(SqlSession &)` on the worker; the task yields its result or
    // rethrows its exception.
    template<typename Function>
    auto run(Function work) -> QCoro::Task<std::invoke_result_t<Function &, SqlSession &>>;

    // Like run(), with `work` as one transaction: nothing of it is kept when
    // it throws, and watchers hear of its writes only after the commit.
    template<typename Function>
    auto transaction(Function work) -> QCoro::Task<std::invoke_result_t<Function &, SqlSession &>>
    {
        return run([work = std::move(work)](SqlSession &session) mutable {
            return session.transaction([&] { return work(session); });
        });
    }

    // The low-level form of run(): `work` runs on the worker with the open
    // session, then `done` on this object's thread with its error, if any.
    // After close(), `done` receives an error and `work` never runs.
    void submit(Work work, Done done);

    // Ends the worker once the statements already issued have run, and closes
    // the file. Later statements fail with "Database is closed".
    void close();

Q_SIGNALS:
    void tablesUpdated(const QSet<QString> &tables);

private:
    SqlSession &openSession(); // on the worker only
    void runVersionStep(SqlSession &session);

    Locator m_locate;
    Migration m_migration;
    SqlWorker m_worker;
    bool m_closed = false;
    // Touched by the worker only (and by close() once the worker has ended).
    std::unique_ptr<SqliteConnection> m_connection;
    std::optional<SqlSession> m_session;
};

namespace detail {

template<typename R>
struct JobState
{
    using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::optional<Stored> value;
    std::exception_ptr error;
};

// Suspends a coroutine until a job has run on the worker.
template<typename R>
class JobAwaiter
{
public:
    JobAwaiter(SqlDatabase &database, std::function<R(SqlSession &)> work)
        : m_database(database), m_work(std::move(work)), m_state(std::make_shared<JobState<R>>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_database.submit(
            [state = m_state, work = std::move(m_work)](SqlSession &session) {
                if constexpr (std::is_void_v<R>) {
                    work(session);
                    state->value.emplace();
                } else {
                    state->value.emplace(work(session));
                }
            },
            [state = m_state, handle](std::exception_ptr error) {
                state->error = error;
                handle.resume();
            });
    }

    R await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_state->value);
    }

private:
    SqlDatabase &m_database;
    std::function<R(SqlSession &)> m_work;
    std::shared_ptr<JobState<R>> m_state;
};

} // namespace detail

template<typename Function>
auto SqlDatabase::run(Function work) -> QCoro::Task<std::invoke_result_t<Function &, SqlSession &>>
{
    using Result = std::invoke_result_t<Function &, SqlSession &>;
    // A named awaiter: GCC 12 may destroy temporaries of a co_await
    // expression twice.
    detail::JobAwaiter<Result> job(*this, std::function<Result(SqlSession &)>(std::move(work)));
    co_return co_await job;
}

} // namespace ostrel::sql
