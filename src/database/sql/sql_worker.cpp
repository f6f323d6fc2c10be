/*
 * Runs posted jobs in turn on a thread started by the constructor, with m_mutex guarding both the
 * queue and the stop flag.
 */
#include "database/sql/sql_worker.h"

namespace ostrel::sql {

SqlWorker::SqlWorker()
{
    setObjectName(QStringLiteral("SqlWorker"));
    start();
}

SqlWorker::~SqlWorker()
{
    stop();
}

void SqlWorker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SqlWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    wait();
}

void SqlWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Checks the queue, not m_stopping: with two jobs left at stop(), both still run.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs with the mutex released, so a job can itself call post().
        job();
    }
}

} // namespace ostrel::sql
