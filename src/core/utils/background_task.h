#pragma once

#include "core/utils/logger.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace ostrel {

// Runs `task` on without anybody waiting for it; a failure is logged as a
// warning on `log`: `what`, ": " and the error.
QCoro::Task<> runInBackground(QCoro::Task<> task, Logger log, QString what);

} // namespace ostrel
