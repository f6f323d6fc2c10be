/*
 * Finds a stored space by its id and builds a room picker model for it, connected to the spaces
 * repository and the current room list.
 */
#include "features/spaces/presentation/providers/room_picker_launcher.h"

#include "features/spaces/presentation/providers/spaces_providers.h"

namespace ostrel {

RoomPickerLauncher::RoomPickerLauncher(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

RoomPickerModel *RoomPickerLauncher::open(qint64 spaceId)
{
    const std::optional<std::vector<SpaceModel>> &spaces = m_container.read(allSpacesProvider)->spaces();
    // Spaces that have not been loaded count as none, so the result is null then too.
    for (const SpaceModel &space : spaces ? *spaces : std::vector<SpaceModel>()) {
        if (space.id == spaceId) {
            // Having no parent, the model becomes the QML engine's to delete when open is called
            // from QML.
            auto *picker = new RoomPickerModel(space, m_container.read(spacesRepositoryProvider));
            picker->setSource(m_container.read(roomListProvider).get());
            return picker;
        }
    }
    return nullptr;
}

const Provider<RoomPickerLauncher> roomPickerLauncherProvider{"roomPickerLauncherProvider", [](Ref &ref) {
    return makeValue<RoomPickerLauncher>(ref.container());
}};

} // namespace ostrel
