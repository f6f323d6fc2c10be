#pragma once

// The spaces as the store holds them now, for tests that check what a
// gesture or a dialog stored.

#include "core/providers/provider_container.h"
#include "features/spaces/presentation/providers/spaces_providers.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <vector>

namespace ostrel::testing {

inline std::vector<SpaceModel> storedSpaces(ProviderContainer &container)
{
    return QCoro::waitFor(container.read(spacesRepositoryProvider)->getAllSpaces());
}

// Their names in the stored order.
inline QStringList storedSpaceNames(ProviderContainer &container)
{
    QStringList names;
    for (const SpaceModel &space : storedSpaces(container))
        names << space.name;
    return names;
}

} // namespace ostrel::testing
