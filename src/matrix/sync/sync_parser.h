#pragma once

#include "matrix/sync/sync_response.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace ostrel::matrix {

// Reads a /sync body into values on the sync parsing thread, so that a large
// answer never holds up the thread that awaits it. Throws a parse error as
// parseSyncResponse does, or for a body that is not a JSON object.
QCoro::Task<SyncResponse> parseSyncInBackground(QByteArray body);

// Frees a processed answer on the sync parsing thread (freeing a large one
// costs as much as a good part of its parsing).
void releaseInBackground(SyncResponse response);

} // namespace ostrel::matrix
