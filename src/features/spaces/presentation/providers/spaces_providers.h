#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/spaces/data/space_sync_service.h"
#include "features/spaces/data/spaces_repository_impl.h"

#include <QObject>

#include <optional>

namespace ostrel {

// Every stored space by sort order, following the table; none until the
// first read.
class AllSpacesNotifier : public QObject
{
    Q_OBJECT

public:
    explicit AllSpacesNotifier(std::unique_ptr<sql::Watch<std::vector<Space>>> watch, QObject *parent = nullptr);

    const std::optional<std::vector<SpaceModel>> &spaces() const { return m_spaces; }

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<sql::Watch<std::vector<Space>>> m_watch;
    std::optional<std::vector<SpaceModel>> m_spaces;
};

// The selected space id, none at start, kept in memory only.
class SelectedSpaceNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 selectedId READ selectedIdOrZero NOTIFY changed)

public:
    using QObject::QObject;

    const std::optional<qint64> &selectedId() const { return m_selectedId; }
    qint64 selectedIdOrZero() const { return m_selectedId.value_or(0); }
    Q_INVOKABLE void select(qint64 id);
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void changed();

private:
    std::optional<qint64> m_selectedId;
};

extern const Provider<SpacesRepositoryImpl> spacesRepositoryProvider;
extern const Provider<AllSpacesNotifier> allSpacesProvider;
extern const Provider<SelectedSpaceNotifier> selectedSpaceIdProvider;
// The spaces shown for the account mode, in stored order.
extern const Provider<QList<SpaceModel>> activeSpacesProvider;
// The space in effect: the selected one when active, else the first.
extern const Provider<std::optional<SpaceModel>> selectedSpaceProvider;
// The merged room list narrowed by the selected space and the search text.
extern const Provider<QList<OstrelRoomSummary>> spaceFilteredRoomsProvider;
// Per space id: the unread total of the rooms that pass that space.
extern const FamilyProvider<int> spaceUnreadCountProvider;
extern const Provider<QList<SpaceModel>> manualSpacesProvider;
// The synchronisation of the current Matrix account's spaces; none without
// a logged-in current Matrix client.
extern const Provider<SpaceSyncService> spaceSyncServiceProvider;

// The children (with "via") of the Matrix space `spaceRoomId` as the clients
// of the account mode hold it: every Matrix client in the merged mode, the
// current one in the per-account mode.
QSet<QString> matrixSpaceChildIds(ProviderContainer &container, const QString &spaceRoomId);

// Adds the room to a manual space, or removes it, on the space as stored
// when the write runs, so that quick edits never undo each other. The
// result tells whether the space was written.
QCoro::Task<bool> addRoomToSpace(ProviderContainer &container, SpaceModel space, QString roomId);
QCoro::Task<bool> removeRoomFromSpace(ProviderContainer &container, SpaceModel space, QString roomId);

} // namespace ostrel
