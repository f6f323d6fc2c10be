#pragma once

// Helpers shared by the Matrix client layer's tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>

namespace ostrel::matrix::test {

namespace detail {

template <typename T>
using Captured = std::conditional_t<std::is_void_v<T>, bool, T>;

// What an await() shares with the coroutine that runs its task: the task may
// outlive an await() that gave up on it.
template <typename T>
struct AwaitState
{
    std::optional<Captured<T>> result;
    std::exception_ptr failure;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template <typename T>
QCoro::Task<> run(std::shared_ptr<AwaitState<T>> state, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result = true;
        } else {
            T value = co_await std::move(task);
            state->result.emplace(std::move(value));
        }
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Longest wait of an await(): well inside ctest's limit for a whole program,
// so that a hang names the wait rather than ending the run silently.
constexpr int awaitTimeoutMs = 120000;

// Runs the task to its end in a nested event loop; rethrows its exception.
// A task still running after `timeoutMs` fails the test with a
// std::runtime_error that names the place of the await().
template <typename T>
T await(QCoro::Task<T> task, std::source_location where = std::source_location::current(), int timeoutMs = awaitTimeoutMs)
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    QCoro::Task<> running = detail::run<T>(state, std::move(task));
    if (!state->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeoutMs);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        const QString message = QStringLiteral("await() at %1:%2 (in %3) did not end within %4 s")
                                    .arg(QString::fromUtf8(where.file_name()))
                                    .arg(where.line())
                                    .arg(QString::fromUtf8(where.function_name()))
                                    .arg(timeoutMs / 1000);
        qCritical("%s", qPrintable(message));
        throw std::runtime_error(message.toStdString());
    }
    if (state->failure)
        std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->result);
}

// Processes events until `done()` holds or `timeoutMs` pass; returns done().
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 15000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

// Like waitUntil, but a wait that runs out fails the test, naming `what`
// (thrown, as await() does, so that setup helpers can fail too).
template <typename Predicate>
void require(Predicate done, const char *what, int timeoutMs = 15000)
{
    if (!waitUntil(std::move(done), timeoutMs))
        throw std::runtime_error(what);
}

} // namespace ostrel::matrix::test
