#pragma once

#include "core/demo/demo_mode.h"
#include "core/providers/async_value.h"
#include "core/providers/provider_container.h"
#include "core/utils/media_credentials.h"
#include "database/database_provider.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/accounts/domain/account_protocol.h"
#include "features/accounts/domain/demo_account.h"
#include "features/accounts/presentation/providers/account_states.h"

namespace ostrel {

using AppInitialization = AsyncValue<void>;

// Start-up initialisation, once per run: restores the client of every stored
// account in table order (a failing account is logged and skipped), makes the
// active Matrix account's client current, and starts the profile refresh and
// the emoji and sticker imports. Fails only when the accounts cannot be read.
QCoro::Task<> initializeApp(ProviderContainer &container);

// Hands the homeserver and access token of every logged-in Matrix client to
// the authenticated media fetches; called whenever clients come or go.
void publishMediaCredentials(ProviderContainer &container);

inline const Provider<AccountRepository> accountRepositoryProvider{"accountRepositoryProvider", [](Ref &ref) {
    return std::static_pointer_cast<AccountRepository>(std::make_shared<AccountRepositoryImpl>(ref.watch(ostrelDatabaseProvider), ref.read(accountProtocolsProvider)));
}};

// The Matrix clients; disposed (without waiting) when the container ends.
inline const Provider<AccountManager> accountManagerProvider{"accountManagerProvider", [](Ref &ref) {
    auto manager = makeValue<AccountManager>();
    ref.onDispose([manager] { manager->disposeAll(); });
    return manager;
}};

inline const Provider<AppInitialization> appInitializationProvider{"appInitializationProvider", [](Ref &ref) {
    auto state = makeValue<AppInitialization>();
    completeAsync(QPointer<AppInitialization>(state.get()), initializeApp(ref.container()));
    return state;
}};

// The signed-in test: true in demo mode, while the current Matrix client is
// logged in, or while another protocol (Telegram, Session) has a client running. It
// follows the managers as objects, not their contents: flows that sign in or
// out invalidate it.
inline const Provider<bool> isLoggedInProvider{"isLoggedInProvider", [](Ref &ref) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    if (demo->isEnabled())
        return std::make_shared<bool>(true);
    auto initialization = ref.watch(appInitializationProvider);
    ref.rebuildWhen(initialization.get(), &AsyncState::changed);
    bool loggedIn = ref.watch(accountManagerProvider)->isLoggedIn();
    for (const std::shared_ptr<AccountProtocol> &protocol : ref.read(accountProtocolsProvider)->all())
        loggedIn = protocol->hasClients(ref) || loggedIn;
    return std::make_shared<bool>(loggedIn);
}};

// The current Matrix client; none in demo mode.
inline const Provider<matrix::MatrixClient> activeMatrixClientProvider{"activeMatrixClientProvider", [](Ref &ref) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    if (demo->isEnabled())
        return AccountManager::ClientPtr();
    auto initialization = ref.watch(appInitializationProvider);
    ref.rebuildWhen(initialization.get(), &AsyncState::changed);
    return ref.watch(accountManagerProvider)->activeClient();
}};

// The active account as it changes; the demo account in demo mode.
inline const Provider<ActiveAccountState> activeAccountProvider{"activeAccountProvider", [](Ref &ref) {
    auto demo = ref.watch(isDemoModeProvider);
    ref.rebuildWhen(demo.get(), &DemoModeNotifier::enabledChanged);
    if (demo->isEnabled())
        return makeValue<ActiveAccountState>(demoAccount());
    return makeValue<ActiveAccountState>(ref.watch(accountRepositoryProvider)->watchActiveAccount(),
                                         ref.read(accountProtocolsProvider));
}};

// Every stored account as it changes, in table order.
inline const Provider<AccountListState> allAccountsProvider{"allAccountsProvider", [](Ref &ref) {
    return makeValue<AccountListState>(ref.watch(accountRepositoryProvider)->watchAllAccounts(),
                                       ref.read(accountProtocolsProvider));
}};

} // namespace ostrel
