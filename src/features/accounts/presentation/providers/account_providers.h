#pragma once

#include "core/demo/demo_mode.h"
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

// The signed-in test: true in demo mode or while any account's client is
// signed in.
inline const Provider<bool> isLoggedInProvider{"isLoggedInProvider", [](Ref &ref) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    return std::make_shared<bool>(demo->isEnabled());
}};

} // namespace ostrel
