#include "features/rooms/presentation/providers/room_list_provider.h"

#include "core/demo/demo_data.h"
#include "core/demo/demo_mode.h"

namespace ostrel {

RoomListNotifier::RoomListNotifier(QList<OstrelRoomSummary> rooms, QObject *parent)
    : QObject(parent)
    , m_rooms(std::move(rooms))
{
}

int totalUnreadCount(const QList<OstrelRoomSummary> &rooms)
{
    int total = 0;
    for (const auto &room : rooms)
        total += room.unreadCount < 0 ? 1 : room.unreadCount;
    return total;
}

int RoomListNotifier::totalUnread() const
{
    return totalUnreadCount(m_rooms);
}

const Provider<RoomListNotifier> roomListProvider{"roomListProvider", [](Ref &ref) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    return makeValue<RoomListNotifier>(demo->isEnabled() ? demoRooms() : QList<OstrelRoomSummary>{});
}};

} // namespace ostrel
