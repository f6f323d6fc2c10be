#pragma once

#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace ostrel::sql {

// The one thread that runs a database's statements: jobs run one at a time,
// in the order they were posted.
class SqlWorker : public QThread
{
public:
    using Job = std::function<void()>;

    SqlWorker();
    ~SqlWorker() override;

    // Thread-safe. Jobs posted after stop() are dropped.
    void post(Job job);

    // Runs the jobs already posted, then ends the thread and waits for it.
    void stop();

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
};

} // namespace ostrel::sql
