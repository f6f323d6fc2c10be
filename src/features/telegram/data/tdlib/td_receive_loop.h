#pragma once

#include "features/telegram/data/tdlib/td_lib_ffi.h"

#include <QJsonObject>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace ostrel {

// One TDLib client's receive calls, on a thread of their own so that waiting
// for TDLib never blocks the GUI thread. Results queue up here; the GUI
// thread is told once when the queue stops being empty and takes them in
// batches. When asked to stop, the thread destroys the native client (its
// receive calls and the destruction stay on one thread) and ends.
class TdReceiveLoop : public QObject
{
    Q_OBJECT

public:
    // How long one receive call waits for TDLib.
    static constexpr double receiveWaitSeconds = 0.05;

    TdReceiveLoop(std::shared_ptr<TdLibFfi> binding, TdClientHandle client);
    ~TdReceiveLoop() override;

    void start();
    void requestStop();
    // Stops and waits for the thread; for owners that go away at once.
    void stopAndJoin();
    bool hasEnded() const { return m_ended; }

    // Up to `limit` results, oldest first; `more` tells whether others wait.
    QStringList take(int limit, bool &more);

Q_SIGNALS:
    // Results wait in the queue; not emitted again until take() empties it.
    void resultsWaiting();
    // The native client is destroyed and the thread has ended.
    void ended();

private:
    void run();
    void markEnded();

    const std::shared_ptr<TdLibFfi> m_binding;
    const TdClientHandle m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    bool m_ended = false;
    std::mutex m_lock;
    std::deque<QString> m_queue;
    bool m_announced = false;
};

// One request waiting for its answer: settled once, with the answer or a
// failure; `settled` is emitted on a later turn of the event loop.
class TdPendingRequest : public QObject
{
    Q_OBJECT

public:
    void settle(QJsonObject answer);
    void fail(std::exception_ptr failure);
    // The answer; throws the failure.
    QJsonObject result() const;

Q_SIGNALS:
    void settled();

private:
    void announce();

    QJsonObject m_answer;
    std::exception_ptr m_failure;
};

} // namespace ostrel
