#pragma once

#include "core/providers/async_value.h"
#include "core/providers/provider_container.h"


namespace ostrel {

using AppInitialization = AsyncValue<void>;

// Start-up initialisation of the accounts: restores every stored account's
// client. It runs once per run; views watch its state.
QCoro::Task<> initializeApp(ProviderContainer &container);

inline const Provider<AppInitialization> appInitializationProvider{"appInitializationProvider", [](Ref &ref) {
    auto state = makeValue<AppInitialization>();
    completeAsync(QPointer<AppInitialization>(state.get()), initializeApp(ref.container()));
    return state;
}};

} // namespace ostrel
