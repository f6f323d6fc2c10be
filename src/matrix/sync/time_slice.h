#pragma once

#include <QElapsedTimer>

#include <QCoro/QCoroTask>

#include <chrono>

namespace ostrel::matrix {

// Long work on the GUI thread cut into slices of about `budget`, with the
// event loop running in between, so that the window keeps drawing.
class TimeSlice
{
public:
    explicit TimeSlice(std::chrono::milliseconds budget);

    bool isSpent() const { return m_clock.elapsed() >= m_budget.count(); }
    // Lets the event loop run once, then starts a new slice.
    QCoro::Task<void> yield();

private:
    std::chrono::milliseconds m_budget;
    QElapsedTimer m_clock;
};

} // namespace ostrel::matrix
