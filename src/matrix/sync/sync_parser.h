#pragma once

#include "matrix/sync/sync_response.h"

#include <QByteArray>

#include <QCoro/QCoroTask>

namespace ostrel::matrix {

// A homeserver takes no event larger than 64 KiB. Larger room events (a
// hostile server's) are dropped from a sync answer, and so is a room's state
// beyond maxRoomStateBytes in one answer, so that neither the store nor the
// room's views ever carry them.
inline constexpr qsizetype maxRoomEventBytes = 128 * 1024;
inline constexpr qsizetype maxRoomStateBytes = 16 * 1024 * 1024;

// Reads a /sync body into values as parseSyncResponse does; the rooms of a
// large answer are parsed by several threads, and each room event keeps the
// text the server sent for it (RoomEvent::sourceJson). Throws a parse error
// as parseSyncResponse does, or for a body that is not a JSON object. Events
// beyond the size bounds above are left out.
SyncResponse parseSyncBody(const QByteArray &body);

// Reads a /sync body into values (parseSyncBody) on the sync parsing
// thread, so that a large answer never holds up the thread that awaits it.
QCoro::Task<SyncResponse> parseSyncInBackground(QByteArray body);

} // namespace ostrel::matrix
