#pragma once

#include "features/chat/domain/message_display.h"
#include "features/rooms/domain/ostrel_room_summary.h"

#include <QList>
#include <QString>

namespace ostrel {

// The demo homeserver's host name, a setting of the build (OSTREL_DEMO_HOST).
// Demo mode never contacts it.
QString demoHomeserverHost();

// "@" + localPart + ":" + the demo host; the demo account is "demo".
QString demoUserId(const QString &localPart);

// The four demo rooms, in room-list order; built once per run.
const QList<OstrelRoomSummary> &demoRooms();

// The fixed messages of a demo room, newest first, the same list on every
// call; an empty list for any other id.
QList<MessageDisplay> demoMessagesForRoom(const QString &roomId);

} // namespace ostrel
