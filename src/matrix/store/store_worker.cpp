#include "matrix/store/store_worker.h"

#include <QLoggingCategory>

#include <malloc.h>

namespace ostrel::matrix {

Q_LOGGING_CATEGORY(lcStoreWorker, "ostrel.matrix.store")

WorkerThread::WorkerThread()
    : m_thread([this] { loop(); })
{
}

WorkerThread::~WorkerThread()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

WorkerThread &StoreWorker::shared()
{
    // Made first, so that it is stopped last: the store's jobs, the last of
    // them run while the program exits, hand it what they let go of.
    releaseWorker();
    static WorkerThread worker;
    return worker;
}

WorkerThread &releaseWorker()
{
    static WorkerThread worker;
    return worker;
}

void returnFreedMemoryInBackground()
{
    releaseWorker().post([] { malloc_trim(0); });
}

void WorkerThread::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool WorkerThread::isStopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

// Runs queued jobs until stopped; the jobs queued before the stop still run,
// so that a store's last writes reach its file.
void WorkerThread::loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        try {
            job();
        } catch (const std::exception &error) {
            qCWarning(lcStoreWorker) << "worker job failed:" << error.what();
        }
    }
}

} // namespace ostrel::matrix
