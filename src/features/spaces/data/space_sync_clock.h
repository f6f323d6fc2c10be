#pragma once

#include <QDateTime>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>

namespace ostrel {

// The time and the two timers of the space synchronisation; tests put a
// clock of their own in its place and move time by hand.
class SpaceSyncClock
{
public:
    enum class Timer { Debounce, HeldPush };

    virtual ~SpaceSyncClock() = default;
    virtual QDateTime now() const = 0;
    // Calls `fire` once after `delay`; starting a timer again replaces its call.
    virtual void start(Timer timer, std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop(Timer timer) = 0;
};

// The wall clock and QTimers of the event loop.
class SystemSpaceSyncClock : public SpaceSyncClock
{
public:
    SystemSpaceSyncClock();

    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void start(Timer timer, std::chrono::milliseconds delay, std::function<void()> fire) override;
    void stop(Timer timer) override;

private:
    std::array<QTimer, 2> m_timers;
    std::array<std::function<void()>, 2> m_calls;
};

} // namespace ostrel
