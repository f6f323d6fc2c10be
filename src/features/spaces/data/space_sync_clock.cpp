/*
 * Runs each timer id on its own single-shot QTimer, with the callback kept in a slot of the same
 * index.
 */
#include "features/spaces/data/space_sync_clock.h"

namespace ostrel {

SystemSpaceSyncClock::SystemSpaceSyncClock()
{
    for (size_t index = 0; index < m_timers.size(); ++index) {
        m_timers[index].setSingleShot(true);
        QObject::connect(&m_timers[index], &QTimer::timeout, [this, index] {
            // Called through a copy, since the callback may start this timer again and so replace
            // the stored function while it runs.
            if (auto call = m_calls[index])
                call();
        });
    }
}

void SystemSpaceSyncClock::start(Timer timer, std::chrono::milliseconds delay, std::function<void()> fire)
{
    m_calls[size_t(timer)] = std::move(fire);
    m_timers[size_t(timer)].start(delay);
}

void SystemSpaceSyncClock::stop(Timer timer)
{
    m_timers[size_t(timer)].stop();
    m_calls[size_t(timer)] = nullptr;
}

} // namespace ostrel
