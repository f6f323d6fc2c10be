/*
 * Repeats an asynchronous send with growing pauses until it succeeds or is given up.
 */
#include "matrix/sending/retry.h"

#include "matrix/errors/matrix_error.h"

#include <QCoro/QCoroTimer>

#include <optional>

namespace ostrel::matrix {

QCoro::Task<QString> retrying(std::function<QCoro::Task<QString>()> attempt, QPointer<QObject> owner)
{
    using namespace std::chrono;
    const auto started = steady_clock::now();
    milliseconds delay = seconds(1);
    for (;;) {
        std::optional<MatrixError> failure;
        try {
            co_return co_await attempt();
        } catch (const MatrixError &error) {
            if (error.isCancelled())
                throw;
            // Kept for use after the handler, because co_await is not allowed inside a catch
            // block.
            failure = error;
        }
        const milliseconds wait = retryWait(*failure, delay);
        // The coming wait counts too. With instant failures and waits equal to `delay`, tries
        // start at 0, 1, 3, 7, 15, 31 and 47 seconds; the next would start at 63, past the window,
        // so the seventh failure is thrown.
        if (decideRecovery(*failure) != Recovery::Retry || steady_clock::now() + wait - started > sendRetryWindow)
            throw *failure;
        co_await QCoro::sleepFor(wait);
        // `attempt` may use the owner, so it must not run again once that is gone.
        if (!owner)
            throw MatrixError::cancelled();
        delay = std::min<milliseconds>(delay * 2, seconds(16));
    }
}

} // namespace ostrel::matrix
