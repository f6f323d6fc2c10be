/*
 * Awaits a task and turns an exception it throws into one warning, so the failure ends here.
 */
#include "core/utils/background_task.h"

#include "core/providers/async_value.h"

namespace ostrel {

QCoro::Task<> runInBackground(QCoro::Task<> task, Logger log, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        log.warning(what + QStringLiteral(": ") + describeException(std::current_exception()));
    }
}

} // namespace ostrel
