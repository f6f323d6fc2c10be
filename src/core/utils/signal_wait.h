#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace ostrel {

namespace detail {

// What a wait shares with the calls it set up. Qt delivers a queued call even
// after its connection is gone, so a second emission, or one queued just as
// the limit ended the wait, still arrives: here it finds the wait over.
// The limit's timer goes with the wait: a wait that its signal ended (a send
// waiting once per update of a busy chat) leaves no timer running on until
// the limit. It is deleted later, since the wait may end in its own timeout.
struct SignalWaitState
{
    struct DeleteLater
    {
        void operator()(QTimer *timer) const { timer->deleteLater(); }
    };

    std::coroutine_handle<> waiter;
    QMetaObject::Connection connection;
    std::unique_ptr<QTimer, DeleteLater> limit;
    bool over = false;
    bool emitted = false;

    void end(bool byEmission)
    {
        if (over)
            return;
        over = true;
        emitted = byEmission;
        QObject::disconnect(connection);
        if (limit)
            limit->stop();
        waiter.resume();
    }
};

template<typename Sender, typename Signal>
class SignalWaitAwaiter
{
public:
    SignalWaitAwaiter(Sender *sender, Signal signal, std::chrono::milliseconds limit)
        : m_sender(sender)
        , m_signal(signal)
        , m_limit(limit)
    {
    }
    SignalWaitAwaiter(SignalWaitAwaiter &&) noexcept = default;
    SignalWaitAwaiter &operator=(SignalWaitAwaiter &&) = delete;
    // A coroutine destroyed while it waits is never resumed.
    ~SignalWaitAwaiter()
    {
        if (!m_state)
            return;
        m_state->over = true;
        QObject::disconnect(m_state->connection);
    }

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        const std::shared_ptr<SignalWaitState> state = m_state;
        state->connection = QObject::connect(
            m_sender.data(), m_signal, m_sender.data(), [state](auto &&...) { state->end(true); }, Qt::QueuedConnection);
        if (m_limit.count() < 0)
            return;
        state->limit.reset(new QTimer);
        state->limit->setSingleShot(true);
        // Weak: the state owns the timer.
        const std::weak_ptr<SignalWaitState> weakState = state;
        QObject::connect(state->limit.get(), &QTimer::timeout, [weakState] {
            if (const std::shared_ptr<SignalWaitState> current = weakState.lock())
                current->end(false);
        });
        state->limit->start(m_limit);
    }

    bool await_resume() const noexcept { return m_state->emitted; }

private:
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<SignalWaitState> m_state = std::make_shared<SignalWaitState>();
};

} // namespace detail

// `co_await signalEmitted(sender, &Sender::signal, limit)`: true once the
// signal came, false when `limit` passed first or the sender was already
// gone. A negative limit waits without end. The wait resumes from the event
// loop, never inside the emission.
template<typename Sender, typename Signal>
detail::SignalWaitAwaiter<Sender, Signal> signalEmitted(Sender *sender, Signal signal,
                                                        std::chrono::milliseconds limit = std::chrono::milliseconds(-1))
{
    return {sender, signal, limit};
}

} // namespace ostrel
