#pragma once

#include "core/providers/protocol_registry.h"
#include "core/providers/provider_container.h"
#include "features/rooms/domain/room_list_source.h"

#include <vector>

namespace ostrel {

// A protocol besides Matrix as the room list sees it: the sources of its
// signed-in accounts. Registered where the program is put together. `ref`
// is the room list's own: whatever the protocol watches through it (an
// account that signs in or out) rebuilds the list.
class RoomListProtocol
{
public:
    virtual ~RoomListProtocol() = default;

    // The `protocol` of its accounts and rows ("telegram", "session").
    virtual QString protocol() const = 0;
    // One new source per signed-in account, for the merged list.
    virtual std::vector<RoomListSource *> sources(Ref &ref) = 0;
    // A new source of that account alone; null when it is not signed in.
    virtual RoomListSource *source(Ref &ref, const QString &accountUserId) = 0;
};

using RoomListProtocols = ProtocolRegistry<RoomListProtocol>;

// Kept for the run; empty until the program registers its protocols.
inline const Provider<RoomListProtocols> roomListProtocolsProvider{"roomListProtocolsProvider", [](Ref &) {
    return std::make_shared<RoomListProtocols>();
}};

} // namespace ostrel
