#pragma once

#include "matrix/errors/matrix_error.h"

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace ostrel::matrix {

// A thread of its own that runs jobs one at a time in the order they were
// given; results come back to the thread that awaits them (the worker never
// touches the callers' objects).
class WorkerThread
{
public:
    WorkerThread();
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Queues a job whose failure nobody awaits; it is logged.
    void post(std::function<void()> job);
    // True once the thread was told to stop, for a job that waits for input.
    bool isStopping();

    // Runs `job` on the worker; the task completes on the awaiting thread with
    // its value, or throws its MatrixError (any other exception becomes a
    // storage error). A plain function, not a coroutine, so that it may take
    // a lambda (see README.md on GCC 12).
    template <typename Job>
    QCoro::Task<std::invoke_result_t<Job>> run(Job job);

private:
    template <typename T>
    struct Outcome
    {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::optional<MatrixError> error;
    };

    template <typename T, typename Job>
    static Outcome<T> invoke(Job &job);
    template <typename T>
    static QCoro::Task<T> awaitOutcome(QFuture<void> done, std::shared_ptr<Outcome<T>> outcome);

    void loop();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

template <typename T, typename Job>
WorkerThread::Outcome<T> WorkerThread::invoke(Job &job)
{
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            job();
            outcome.value = true;
        } else {
            outcome.value = job();
        }
    } catch (const MatrixError &error) {
        outcome.error = error;
    } catch (const std::exception &error) {
        outcome.error = MatrixError::storage(QString::fromUtf8(error.what()));
    }
    return outcome;
}

template <typename T>
QCoro::Task<T> WorkerThread::awaitOutcome(QFuture<void> done, std::shared_ptr<Outcome<T>> outcome)
{
    co_await done;
    if (outcome->error)
        throw *outcome->error;
    // Moved out, so that a large value is freed by its taker, never by
    // whichever thread lets go of the job last.
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*outcome->value);
}

template <typename Job>
QCoro::Task<std::invoke_result_t<Job>> WorkerThread::run(Job job)
{
    using T = std::invoke_result_t<Job>;
    auto promise = std::make_shared<QPromise<void>>();
    auto outcome = std::make_shared<Outcome<T>>();
    QFuture<void> done = promise->future();
    promise->start();
    post([promise, outcome, job = std::move(job)]() mutable {
        *outcome = invoke<T>(job);
        promise->finish();
    });
    return awaitOutcome<T>(std::move(done), std::move(outcome));
}

// The one thread on which every Matrix client store does its SQLite work,
// separate from the local database's worker.
struct StoreWorker
{
    static WorkerThread &shared();
};

// Frees a large value (a processed sync answer, a written batch) on a thread
// of its own: freeing one costs as much as a good part of making it, and
// neither the GUI thread nor the store worker should wait for that.
WorkerThread &releaseWorker();

template <typename T>
void releaseInBackground(T value)
{
    auto held = std::make_shared<T>(std::move(value));
    releaseWorker().post([held = std::move(held)]() mutable { held.reset(); });
}

// Gives the memory every thread's heap holds free back to the system, on the
// release thread once what is queued there is freed: after a large sync the
// allocator would keep the parse's peak, hundreds of megabytes.
void returnFreedMemoryInBackground();

} // namespace ostrel::matrix
