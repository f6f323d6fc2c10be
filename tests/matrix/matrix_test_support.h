#pragma once

// Helpers shared by the Matrix client layer's tests.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace ostrel::matrix::test {

namespace detail {

template <typename T>
using Captured = std::conditional_t<std::is_void_v<T>, bool, T>;

template <typename T>
QCoro::Task<std::optional<Captured<T>>> capture(QCoro::Task<T> task, std::exception_ptr &failure)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            co_return std::optional<bool>(true);
        } else {
            co_return std::optional<T>(co_await task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::nullopt;
}

} // namespace detail

// Runs the task to its end in a nested event loop; rethrows its exception.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    std::optional<detail::Captured<T>> result =
        QCoro::waitFor(detail::capture<T>(std::move(task), failure));
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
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
