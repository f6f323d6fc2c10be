/*
 * Decides which rooms a space shows, what its unread total is, and which spaces are on offer. Both
 * the room list and the unread total go through passesSpaceFilter(), so they agree on membership.
 * The functions keep no state and preserve the order of their input.
 */
#include "features/spaces/domain/space_filter.h"

namespace ostrel {

bool passesSpaceFilter(const SpaceModel &space, const OstrelRoomSummary &room, const QSet<QString> &matrixChildIds)
{
    switch (space.filterType) {
    case SpaceFilterType::All:
        return true;
    case SpaceFilterType::Unread:
        // Not "> 0", because -1 stands for unread without a count and must pass too.
        return room.unreadCount != 0;
    case SpaceFilterType::Dms:
        return room.isDirect;
    case SpaceFilterType::Groups:
        return !room.isDirect;
    case SpaceFilterType::Manual:
        // The id list is decoded from the JSON parameters again for each room tested.
        return space.manualRoomIds().contains(room.roomId);
    case SpaceFilterType::MatrixSpace:
        // Without a stored Matrix space id nothing passes, even when `matrixChildIds` has entries.
        return space.matrixSpaceRoomId() && matrixChildIds.contains(room.roomId);
    }
    return false;
}

QList<OstrelRoomSummary> filterRooms(const QList<OstrelRoomSummary> &rooms, const std::optional<SpaceModel> &space,
                                     const QSet<QString> &matrixChildIds, const QString &searchText)
{
    const QString needle = searchText.toLower();
    QList<OstrelRoomSummary> kept;
    for (const OstrelRoomSummary &room : rooms) {
        if (space && !passesSpaceFilter(*space, room, matrixChildIds))
            continue;
        if (needle.isEmpty() || room.displayName.toLower().contains(needle))
            kept.append(room);
    }
    return kept;
}

// Rooms with counts 3, 0 and -1 give 3 + 0 + 1 = 4.
int spaceUnreadCount(const QList<OstrelRoomSummary> &rooms, const SpaceModel &space, const QSet<QString> &matrixChildIds)
{
    int total = 0;
    for (const OstrelRoomSummary &room : rooms) {
        if (!passesSpaceFilter(space, room, matrixChildIds))
            continue;
        if (room.unreadCount > 0)
            total += room.unreadCount;
        else if (room.unreadCount == -1)
            total += 1;
    }
    return total;
}

QList<SpaceModel> activeSpaces(const std::vector<SpaceModel> &all, bool perAccount, const std::optional<QString> &activeUserId)
{
    QList<SpaceModel> active;
    // Without this return the empty `owner` would match the spaces that have no account, and the
    // merged mode's spaces would show up here.
    if (perAccount && !activeUserId)
        return active;
    const std::optional<QString> owner = perAccount ? activeUserId : std::nullopt;
    for (const SpaceModel &space : all) {
        // Two empty optionals compare equal, which is how the merged mode picks the spaces without
        // an account.
        if (space.accountId == owner)
            active.append(space);
    }
    return active;
}

std::optional<SpaceModel> selectedSpace(const QList<SpaceModel> &active, std::optional<qint64> selectedId)
{
    if (active.isEmpty())
        return std::nullopt;
    // An id that is no longer among the active spaces, for example after a change of account mode,
    // falls through to the first one.
    for (const SpaceModel &space : active) {
        if (selectedId && space.id == *selectedId)
            return space;
    }
    return active.first();
}

} // namespace ostrel
