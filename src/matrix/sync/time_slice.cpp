/*
 * Times work from construction, and yields through a zero-length timer, restarting the clock
 * afterwards so that waiting is not counted.
 */
#include "matrix/sync/time_slice.h"

#include <QCoro/QCoroTimer>

namespace ostrel::matrix {

TimeSlice::TimeSlice(std::chrono::milliseconds budget)
    : m_budget(budget)
{
    m_clock.start();
}

QCoro::Task<void> TimeSlice::yield()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    m_clock.restart();
}

} // namespace ostrel::matrix
