#pragma once

#include "core/providers/provider_container.h"
#include "features/spaces/presentation/models/room_picker_model.h"

#include <QObject>

namespace ostrel {

// Opens the room picker of a manual space: one new model per opening.
class RoomPickerLauncher : public QObject
{
    Q_OBJECT

public:
    explicit RoomPickerLauncher(ProviderContainer &container, QObject *parent = nullptr);

    // A picker over the stored space `spaceId` and the current merged room
    // list, owned by the caller; null when no such space is stored.
    Q_INVOKABLE ostrel::RoomPickerModel *open(qint64 spaceId);

private:
    ProviderContainer &m_container;
};

extern const Provider<RoomPickerLauncher> roomPickerLauncherProvider;

} // namespace ostrel
