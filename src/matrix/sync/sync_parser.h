#pragma once

#include "matrix/sync/sync_response.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace ostrel::matrix {

// Reads a /sync body into values as parseSyncResponse does; the rooms of a
// large answer are parsed by several threads, and each room event keeps the
// text the server sent for it (RoomEvent::sourceJson). Throws a parse error
// as parseSyncResponse does, or for a body that is not a JSON object.
SyncResponse parseSyncBody(const QByteArray &body);

// Reads a /sync body into values (parseSyncBody) on the sync parsing
// thread, so that a large answer never holds up the thread that awaits it.
QCoro::Task<SyncResponse> parseSyncInBackground(QByteArray body);

} // namespace ostrel::matrix
