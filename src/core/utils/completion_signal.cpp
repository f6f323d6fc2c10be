/*
 * Keeps a flag beside the signal, so that a wait begun after completion returns at once instead of
 * missing the emission.
 */
#include "core/utils/completion_signal.h"

#include "core/utils/signal_wait.h"

namespace ostrel {

void CompletionSignal::complete()
{
    if (m_completed)
        return;
    m_completed = true;
    Q_EMIT completed();
}

QCoro::Task<bool> CompletionSignal::wait(std::chrono::milliseconds limit)
{
    if (m_completed)
        co_return true;
    co_await signalEmitted(this, &CompletionSignal::completed, limit);
    co_return m_completed;
}

} // namespace ostrel
