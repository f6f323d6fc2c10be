#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace ostrel::matrix {

// How long a send is tried again after passing faults.
inline constexpr std::chrono::seconds sendRetryWindow{60};

// Runs `attempt` until it succeeds, fails with anything but a passing fault
// (decideRecovery), or the next try would start after the retry window; then
// throws the last failure. Waits 1, 2, 4... seconds (at most 16, or the
// server's retry_after_ms) between tries. Stops with a cancelled error when
// `owner` goes away while waiting.
QCoro::Task<QString> retrying(std::function<QCoro::Task<QString>()> attempt, QPointer<QObject> owner);

} // namespace ostrel::matrix
