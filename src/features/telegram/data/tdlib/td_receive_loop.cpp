/*
 * Runs TDLib's blocking receive call on a thread of its own and hands the texts over through a
 * locked queue, which the owner empties with take(). It also holds the pending request, which
 * stores an answer or a failure and announces it through the event loop.
 */
#include "features/telegram/data/tdlib/td_receive_loop.h"

#include <QJsonObject>

namespace ostrel {

TdReceiveLoop::TdReceiveLoop(std::shared_ptr<TdLibFfi> binding, TdClientHandle client)
    : m_binding(std::move(binding)), m_client(client)
{
}

TdReceiveLoop::~TdReceiveLoop()
{
    stopAndJoin();
}

void TdReceiveLoop::start()
{
    m_thread = std::thread([this] { run(); });
}

void TdReceiveLoop::requestStop()
{
    m_stop = true;
}

void TdReceiveLoop::stopAndJoin()
{
    requestStop();
    // The thread notices the stop flag only between receive calls, so this can block for up to one
    // receive wait. After markEnded() there is nothing left to join.
    if (m_thread.joinable())
        m_thread.join();
    m_ended = true;
}

QStringList TdReceiveLoop::take(int limit, bool &more)
{
    QStringList batch;
    const std::lock_guard locker(m_lock);
    while (!m_queue.empty() && batch.size() < limit) {
        batch.append(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    more = !m_queue.empty();
    // While results remain the flag stays set and the caller must come back unasked; once the
    // queue is empty, the next result announces itself.
    m_announced = more;
    return batch;
}

void TdReceiveLoop::run()
{
    while (!m_stop) {
        std::optional<QString> text = m_binding->receive(m_client, receiveWaitSeconds);
        if (!text)
            continue;
        bool announce = false;
        {
            const std::lock_guard locker(m_lock);
            m_queue.push_back(std::move(*text));
            // Three results arriving before a take() cause one signal, not three.
            announce = !m_announced;
            m_announced = true;
        }
        if (announce)
            QMetaObject::invokeMethod(this, &TdReceiveLoop::resultsWaiting, Qt::QueuedConnection);
    }
    // Destroyed here, after the last receive call has returned, so that no receive is left using
    // the handle.
    m_binding->destroy(m_client);
    QMetaObject::invokeMethod(this, &TdReceiveLoop::markEnded, Qt::QueuedConnection);
}

void TdReceiveLoop::markEnded()
{
    if (m_thread.joinable())
        m_thread.join();
    m_ended = true;
    Q_EMIT ended();
}

void TdPendingRequest::settle(QJsonObject answer)
{
    m_answer = std::move(answer);
    announce();
}

void TdPendingRequest::fail(std::exception_ptr failure)
{
    m_failure = std::move(failure);
    announce();
}

QJsonObject TdPendingRequest::result() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_answer;
}

// Callers resume after the batch that brought their answer has been handled.
void TdPendingRequest::announce()
{
    QMetaObject::invokeMethod(this, &TdPendingRequest::settled, Qt::QueuedConnection);
}

} // namespace ostrel
