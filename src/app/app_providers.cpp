#include "app/app_providers.h"

#include "core/demo/demo_mode.h"
#include "core/theme/theme_provider.h"
#include "core/theme/theme_state.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/search/presentation/providers/message_index_provider.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "features/updates/presentation/providers/update_provider.h"
#include "features/verification/presentation/providers/verification_provider.h"

namespace ostrel {

AppProviders::AppProviders(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_signals{
          {&appInitializationProvider, &AppProviders::appInitializationChanged},
          {&themeModeProvider, &AppProviders::themeModeChanged},
          {&fontScaleProvider, &AppProviders::fontScaleChanged},
          {&themeStateProvider, &AppProviders::themeChanged},
          {&isDemoModeProvider, &AppProviders::demoModeChanged},
          {&verificationProvider, &AppProviders::verificationChanged},
          {&shareProvider, &AppProviders::shareChanged},
          {&updateProvider, &AppProviders::updateChanged},
          {&routerProvider, &AppProviders::routerChanged},
          {&settingsProvider, &AppProviders::settingsChanged},
          {&roomListProvider, &AppProviders::roomListChanged},
          {&roomPrefsProvider, &AppProviders::roomPrefsChanged},
          {&roomPrefsServiceProvider, &AppProviders::roomPrefsServiceChanged},
          {&messageIndexServiceProvider, &AppProviders::messageIndexServiceChanged},
          {&spaceSyncServiceProvider, &AppProviders::spaceSyncServiceChanged},
          {&authStateProvider, &AppProviders::authChanged},
          {&signInFlowsProvider, &AppProviders::signInChanged},
          {&activeAccountProvider, &AppProviders::activeAccountChanged},
          {&allAccountsProvider, &AppProviders::allAccountsChanged},
          {&accountFlowsProvider, &AppProviders::accountFlowsChanged},
          {&telegramLoginProvider, &AppProviders::telegramLoginChanged},
          {&roomFlowsProvider, &AppProviders::roomFlowsChanged},
          {&publicDirectoryProvider, &AppProviders::publicDirectoryChanged},
      }
{
    connect(&m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
        if (auto found = m_signals.find(provider); found != m_signals.end())
            Q_EMIT(this->*found->second)();
    });
}

AsyncState *AppProviders::appInitialization() const { return m_container.read(appInitializationProvider).get(); }
ThemeModeNotifier *AppProviders::themeMode() const { return m_container.read(themeModeProvider).get(); }
FontScaleNotifier *AppProviders::fontScale() const { return m_container.read(fontScaleProvider).get(); }
ThemeState *AppProviders::theme() const { return m_container.read(themeStateProvider).get(); }
DemoModeNotifier *AppProviders::demoMode() const { return m_container.read(isDemoModeProvider).get(); }
VerificationNotifier *AppProviders::verification() const { return m_container.read(verificationProvider).get(); }
ShareNotifier *AppProviders::share() const { return m_container.read(shareProvider).get(); }
UpdateNotifier *AppProviders::update() const { return m_container.read(updateProvider).get(); }
AppRouter *AppProviders::router() const { return m_container.read(routerProvider).get(); }
SettingsNotifier *AppProviders::settings() const { return m_container.read(settingsProvider).get(); }
RoomListNotifier *AppProviders::roomList() const { return m_container.read(roomListProvider).get(); }
RoomPrefsNotifier *AppProviders::roomPrefs() const { return m_container.read(roomPrefsProvider).get(); }
QObject *AppProviders::roomPrefsService() const { return m_container.read(roomPrefsServiceProvider).get(); }
QObject *AppProviders::messageIndexService() const { return m_container.read(messageIndexServiceProvider).get(); }
QObject *AppProviders::spaceSyncService() const { return m_container.read(spaceSyncServiceProvider).get(); }
AuthNotifier *AppProviders::auth() const { return m_container.read(authStateProvider).get(); }
SignInFlows *AppProviders::signIn() const { return m_container.read(signInFlowsProvider).get(); }
ActiveAccountState *AppProviders::activeAccount() const { return m_container.read(activeAccountProvider).get(); }
AccountListState *AppProviders::allAccounts() const { return m_container.read(allAccountsProvider).get(); }
AccountFlows *AppProviders::accountFlows() const { return m_container.read(accountFlowsProvider).get(); }
TelegramLoginNotifier *AppProviders::telegramLogin() const { return m_container.read(telegramLoginProvider).get(); }
RoomFlows *AppProviders::roomFlows() const { return m_container.read(roomFlowsProvider).get(); }
PublicDirectoryNotifier *AppProviders::publicDirectory() const { return m_container.read(publicDirectoryProvider).get(); }

} // namespace ostrel
