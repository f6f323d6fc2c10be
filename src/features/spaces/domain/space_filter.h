#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/spaces/domain/space_model.h"

#include <QList>
#include <QSet>

#include <optional>
#include <vector>

namespace ostrel {

// Whether `room` passes the filter of `space`; `matrixChildIds` are the
// children of the space's Matrix space (unused by other types).
bool passesSpaceFilter(const SpaceModel &space, const OstrelRoomSummary &room, const QSet<QString> &matrixChildIds);

// The rooms of `rooms` that pass `space` (every room without one) and whose
// lower-cased name contains the lower-cased `searchText`, in their order.
QList<OstrelRoomSummary> filterRooms(const QList<OstrelRoomSummary> &rooms, const std::optional<SpaceModel> &space,
                                     const QSet<QString> &matrixChildIds, const QString &searchText);

// The unread total of the rooms that pass `space`; unread without a count
// (-1) adds one.
int spaceUnreadCount(const QList<OstrelRoomSummary> &rooms, const SpaceModel &space, const QSet<QString> &matrixChildIds);

// The spaces shown in an account mode: those without an account in the
// merged mode; those of `activeUserId` in the per-account mode (none when no
// account is active).
QList<SpaceModel> activeSpaces(const std::vector<SpaceModel> &all, bool perAccount, const std::optional<QString> &activeUserId);

// The selected space when it is active, else the first active space.
std::optional<SpaceModel> selectedSpace(const QList<SpaceModel> &active, std::optional<qint64> selectedId);

} // namespace ostrel
