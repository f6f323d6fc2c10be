#include "features/spaces/presentation/providers/space_rail_provider.h"

#include "features/spaces/presentation/providers/spaces_providers.h"

namespace ostrel {

SpaceRailState::SpaceRailState(QList<SpaceModel> spaces, qint64 selectedId, QHash<qint64, int> unreadCounts, QObject *parent)
    : QObject(parent)
    , m_spaces(std::move(spaces))
    , m_selectedId(selectedId)
    , m_unreadCounts(std::move(unreadCounts))
{
}

const Provider<SpaceRailState> spaceRailProvider{"spaceRailProvider", [](Ref &ref) {
    const QList<SpaceModel> spaces = *ref.watch(activeSpacesProvider);
    const std::optional<SpaceModel> selected = *ref.watch(selectedSpaceProvider);
    QHash<qint64, int> unread;
    for (const SpaceModel &space : spaces)
        unread.insert(space.id, *ref.watch(spaceUnreadCountProvider, QString::number(space.id)));
    return makeValue<SpaceRailState>(spaces, selected ? selected->id : 0, std::move(unread));
}};

} // namespace ostrel
