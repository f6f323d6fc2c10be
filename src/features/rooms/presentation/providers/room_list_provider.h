#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/domain/ostrel_room_summary.h"

#include <QList>
#include <QObject>

namespace ostrel {

// The merged room list, newest activity first. In demo mode it holds the
// demo rooms; the signed-in accounts' rooms join it with their backends.
class RoomListNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int totalUnread READ totalUnread NOTIFY roomsChanged)

public:
    explicit RoomListNotifier(QList<OstrelRoomSummary> rooms, QObject *parent = nullptr);

    const QList<OstrelRoomSummary> &rooms() const { return m_rooms; }
    int totalUnread() const;

Q_SIGNALS:
    void roomsChanged();

private:
    QList<OstrelRoomSummary> m_rooms;
};

// The total of the rows' unread counts; a row unread without a count (-1)
// counts as one.
int totalUnreadCount(const QList<OstrelRoomSummary> &rooms);

extern const Provider<RoomListNotifier> roomListProvider;

} // namespace ostrel
