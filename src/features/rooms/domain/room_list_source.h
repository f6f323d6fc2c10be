#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"

#include <QList>
#include <QObject>

namespace ostrel {

// Where one account's rows of the room list come from: a Matrix client's
// rooms, a Telegram account's chats, a Session identity's conversations.
// A source keeps its last good rows when a refresh fails.
class RoomListSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The rows in no particular order.
    virtual QList<OstrelRoomSummary> rows() const = 0;

Q_SIGNALS:
    // Some rows changed, came or went.
    void changed();
};

} // namespace ostrel
