#pragma once

#include "matrix/events/room_event.h"
#include "matrix/rooms/room_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace ostrel {

namespace matrix {
class Room;
}

// One card of a room's pinned messages: read-only, as the sheet shows it.
struct PinnedMessage
{
    QString eventId;
    QString senderName;
    QDateTime time;
    QString body;

    bool operator==(const PinnedMessage &) const = default;
};

// The sender's member display name when the state has a non-empty one;
// else the user id's local part with underscores read as spaces and every
// word capitalised; "Unknown user" without a user id.
QString pinnedSenderName(const matrix::RoomState &state, const QString &userId);

// "Redacted" for a redacted event, else its text body, else a note naming
// the event's type.
QString pinnedMessageBody(const matrix::RoomEvent &event);

// By whole 24-hour periods between `time` and `now` (truncated towards
// zero): none gives "HH:mm", fewer than 7 (times ahead included) the
// weekday ("Mon" … "Sun"), more the date as "yyyy-MM-dd".
QString pinnedTimeLabel(const QDateTime &time, const QDateTime &now);

PinnedMessage pinnedMessage(const matrix::RoomEvent &event, const matrix::RoomState &state);

// The room's pinned events ("m.room.pinned_events"), fetched one after
// another in the list's order; an id that yields no event, or whose fetch
// fails, is left out. Fetching stops, with no messages, when the room goes
// away or `wanted` answers false (the view was closed).
QCoro::Task<std::vector<PinnedMessage>> loadPinnedMessages(matrix::Room *room, std::function<bool()> wanted);

} // namespace ostrel
