/*
 * Gives the rest of the program one object through which to reach the state held in a provider
 * container. A getter reads its provider at the moment of the call and keeps no copy, and a table
 * links each provider to the signal that tells listeners to call the getter again. Control
 * therefore runs from an invalidation in the container, through the table, to a signal without a
 * value, and back through a getter to the container. The container is held by reference, so it
 * must outlive any use of the getters.
 */
#include "app/app_providers.h"

#include "core/demo/demo_mode.h"
#include "core/theme/theme_provider.h"
#include "core/theme/theme_state.h"
#include "core/utils/app_version_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/bookmarks/presentation/providers/bookmarks_providers.h"
#include "features/emoji/presentation/providers/emoji_providers.h"
#include "features/link_preview/presentation/providers/link_preview_provider.h"
#include "features/media/presentation/providers/media_providers.h"
#include "features/notifications/presentation/providers/notification_provider.h"
#include "features/search/presentation/providers/message_index_provider.h"
#include "features/search/presentation/providers/search_providers.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "features/updates/presentation/providers/update_provider.h"
#include "features/verification/presentation/providers/verification_provider.h"

namespace ostrel {

// The table is keyed by the address of the provider object, so a provider is recognised by
// identity and not by name or type. Each entry pairs it with a pointer to a signal of this class
// that takes no arguments. The entries stand in the same order as the getters below, one for each.
// A new provider needs both: with a getter alone its value can be read, but nothing here announces
// that it changed. The table is complete before the constructor's body connects to the container,
// so no invalidation can meet a half-filled one.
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
          {&isSessionVerifiedProvider, &AppProviders::sessionVerifiedChanged},
          {&crossSigningBootstrappedProvider, &AppProviders::crossSigningBootstrappedChanged},
          {&deviceTrustProvider, &AppProviders::deviceTrustChanged},
          {&shareProvider, &AppProviders::shareChanged},
          {&updateProvider, &AppProviders::updateChanged},
          {&syncStoreNoticeProvider, &AppProviders::syncStoreNoticeChanged},
          {&sessionEndedNoticeProvider, &AppProviders::sessionEndedNoticeChanged},
          {&routerProvider, &AppProviders::routerChanged},
          {&settingsProvider, &AppProviders::settingsChanged},
          {&roomListProvider, &AppProviders::roomListChanged},
          {&roomPrefsProvider, &AppProviders::roomPrefsChanged},
          {&roomPrefsServiceProvider, &AppProviders::roomPrefsServiceChanged},
          {&messageIndexServiceProvider, &AppProviders::messageIndexServiceChanged},
          {&spaceSyncServiceProvider, &AppProviders::spaceSyncServiceChanged},
          {&notificationServiceProvider, &AppProviders::notificationServiceChanged},
          {&authStateProvider, &AppProviders::authChanged},
          {&signInFlowsProvider, &AppProviders::signInChanged},
          {&activeAccountProvider, &AppProviders::activeAccountChanged},
          {&allAccountsProvider, &AppProviders::allAccountsChanged},
          {&accountFlowsProvider, &AppProviders::accountFlowsChanged},
          {&telegramLoginProvider, &AppProviders::telegramLoginChanged},
          {&sessionLoginProvider, &AppProviders::sessionLoginChanged},
          {&searchProvider, &AppProviders::searchChanged},
          {&bookmarksProvider, &AppProviders::bookmarksChanged},
          {&bookmarksNotifierProvider, &AppProviders::bookmarksNotifierChanged},
          {&roomPickerLauncherProvider, &AppProviders::roomPickersChanged},
          {&hierarchyJoinProvider, &AppProviders::hierarchyJoinChanged},
          {&roomListScreenProvider, &AppProviders::roomListScreenChanged},
          {&roomActionsProvider, &AppProviders::roomActionsChanged},
          {&roomSearchQueryProvider, &AppProviders::roomSearchQueryChanged},
          {&roomSearchActiveProvider, &AppProviders::roomSearchActiveChanged},
          {&spaceRailProvider, &AppProviders::spaceRailChanged},
          {&spaceActionsProvider, &AppProviders::spaceActionsChanged},
          {&mediaUploadNotifierProvider, &AppProviders::mediaUploadChanged},
          {&voiceRecordNotifierProvider, &AppProviders::voiceRecordChanged},
          {&customEmojiImagesProvider, &AppProviders::customEmojiImagesChanged},
          {&linkPreviewsProvider, &AppProviders::linkPreviewsChanged},
          {&roomFlowsProvider, &AppProviders::roomFlowsChanged},
          {&publicDirectoryProvider, &AppProviders::publicDirectoryChanged},
          {&ownStatusProvider, &AppProviders::ownStatusChanged},
          {&stickerSearchProvider, &AppProviders::stickerSearchChanged},
          {&stickerSetSearchAvailableProvider, &AppProviders::stickerSetSearchAvailableChanged},
          {&appVersionProvider, &AppProviders::appVersionChanged},
      }
{
    // One connection serves all providers instead of one for each. Passing `this` as the context
    // makes Qt drop the connection when this object is destroyed, so the lambda never runs with a
    // dangling `this`.
    connect(&m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
        // The container also reports providers that have no entry here, and those are passed over
        // silently. For example, an invalidation of themeModeProvider finds themeModeChanged and
        // emits it, and a listener then calls themeMode() to read the provider anew. The
        // parentheses around the member pointer expression are required, because a call binds more
        // tightly than the ->* operator.
        if (auto found = m_signals.find(provider); found != m_signals.end())
            Q_EMIT(this->*found->second)();
    });
}

// As in the other pointer getters, the result is a plain pointer taken out of what the container
// returns, and it gives the caller no ownership. Do not delete it or keep it past the matching
// change signal: after an invalidation the provider may yield a different object, and only a new
// call will find it.
AsyncState *AppProviders::appInitialization() const { return m_container.read(appInitializationProvider).get(); }
ThemeModeNotifier *AppProviders::themeMode() const { return m_container.read(themeModeProvider).get(); }
FontScaleNotifier *AppProviders::fontScale() const { return m_container.read(fontScaleProvider).get(); }
// Separate from themeMode(): this one follows themeStateProvider and is announced by themeChanged.
// An invalidation of themeModeProvider by itself emits only themeModeChanged.
ThemeState *AppProviders::theme() const { return m_container.read(themeStateProvider).get(); }
DemoModeNotifier *AppProviders::demoMode() const { return m_container.read(isDemoModeProvider).get(); }
VerificationNotifier *AppProviders::verification() const { return m_container.read(verificationProvider).get(); }
// Dereferences the provider's value and returns a copy, unlike the getters that hand out an
// object. The caller holds a snapshot that does not follow later changes, so it has to call again
// after sessionVerifiedChanged.
bool AppProviders::sessionVerified() const { return *m_container.read(isSessionVerifiedProvider); }
// Has its own provider and signal, so a listener interested in both this and sessionVerified()
// must connect to both signals.
bool AppProviders::crossSigningBootstrapped() const { return *m_container.read(crossSigningBootstrappedProvider); }
DeviceTrust *AppProviders::deviceTrust() const { return m_container.read(deviceTrustProvider).get(); }
ShareNotifier *AppProviders::share() const { return m_container.read(shareProvider).get(); }
UpdateNotifier *AppProviders::update() const { return m_container.read(updateProvider).get(); }
SyncStoreNotice *AppProviders::syncStoreNotice() const { return m_container.read(syncStoreNoticeProvider).get(); }
SessionEndedNotice *AppProviders::sessionEndedNotice() const { return m_container.read(sessionEndedNoticeProvider).get(); }
AppRouter *AppProviders::router() const { return m_container.read(routerProvider).get(); }
SettingsNotifier *AppProviders::settings() const { return m_container.read(settingsProvider).get(); }
RoomListNotifier *AppProviders::roomList() const { return m_container.read(roomListProvider).get(); }
// The preferences notifier and the service below come from two providers. Invalidating one does
// not emit the other's signal from here, so code that uses both has to listen for both.
RoomPrefsNotifier *AppProviders::roomPrefs() const { return m_container.read(roomPrefsProvider).get(); }
// This and the next three getters return a plain QObject, so C++ callers need a cast to reach the
// service's own class. Code that goes through the meta-object, as QML does, still sees the real
// object's properties and methods.
QObject *AppProviders::roomPrefsService() const { return m_container.read(roomPrefsServiceProvider).get(); }
QObject *AppProviders::messageIndexService() const { return m_container.read(messageIndexServiceProvider).get(); }
QObject *AppProviders::spaceSyncService() const { return m_container.read(spaceSyncServiceProvider).get(); }
QObject *AppProviders::notificationService() const { return m_container.read(notificationServiceProvider).get(); }
// The names differ from the provider's here: authStateProvider is read by auth() and announced by
// authChanged. When tracing a change, go by the table and not by the spelling.
AuthNotifier *AppProviders::auth() const { return m_container.read(authStateProvider).get(); }
SignInFlows *AppProviders::signIn() const { return m_container.read(signInFlowsProvider).get(); }
ActiveAccountState *AppProviders::activeAccount() const { return m_container.read(activeAccountProvider).get(); }
AccountListState *AppProviders::allAccounts() const { return m_container.read(allAccountsProvider).get(); }
AccountFlows *AppProviders::accountFlows() const { return m_container.read(accountFlowsProvider).get(); }
TelegramLoginNotifier *AppProviders::telegramLogin() const { return m_container.read(telegramLoginProvider).get(); }
SessionLoginNotifier *AppProviders::sessionLogin() const { return m_container.read(sessionLoginProvider).get(); }
SearchNotifier *AppProviders::search() const { return m_container.read(searchProvider).get(); }
// The list model has its own provider, apart from the notifier returned next. When
// bookmarksProvider is invalidated, a view has to take the model again on bookmarksChanged;
// bookmarksNotifierChanged does not stand in for it.
BookmarkListModel *AppProviders::bookmarks() const { return m_container.read(bookmarksProvider).get(); }
BookmarksNotifier *AppProviders::bookmarksNotifier() const { return m_container.read(bookmarksNotifierProvider).get(); }
RoomPickerLauncher *AppProviders::roomPickers() const { return m_container.read(roomPickerLauncherProvider).get(); }
HierarchyJoinNotifier *AppProviders::hierarchyJoin() const { return m_container.read(hierarchyJoinProvider).get(); }
RoomListScreenState *AppProviders::roomListScreen() const { return m_container.read(roomListScreenProvider).get(); }
RoomActions *AppProviders::roomActions() const { return m_container.read(roomActionsProvider).get(); }
// The query and the active flag of the room search are two objects with two signals, so a listener
// to one is not told when the other is replaced.
RoomSearchQueryNotifier *AppProviders::roomSearchQuery() const { return m_container.read(roomSearchQueryProvider).get(); }
RoomSearchActiveNotifier *AppProviders::roomSearchActive() const { return m_container.read(roomSearchActiveProvider).get(); }
SpaceRailState *AppProviders::spaceRail() const { return m_container.read(spaceRailProvider).get(); }
SpaceActions *AppProviders::spaceActions() const { return m_container.read(spaceActionsProvider).get(); }
MediaUploadNotifier *AppProviders::mediaUpload() const { return m_container.read(mediaUploadNotifierProvider).get(); }
VoiceRecordNotifier *AppProviders::voiceRecord() const { return m_container.read(voiceRecordNotifierProvider).get(); }
CustomEmojiImages *AppProviders::customEmojiImages() const { return m_container.read(customEmojiImagesProvider).get(); }
LinkPreviews *AppProviders::linkPreviews() const { return m_container.read(linkPreviewsProvider).get(); }
RoomFlows *AppProviders::roomFlows() const { return m_container.read(roomFlowsProvider).get(); }
PublicDirectoryNotifier *AppProviders::publicDirectory() const { return m_container.read(publicDirectoryProvider).get(); }
OwnStatus *AppProviders::ownStatus() const { return m_container.read(ownStatusProvider).get(); }
StickerSearchNotifier *AppProviders::stickerSearch() const { return m_container.read(stickerSearchProvider).get(); }
// Another copied value: the flag is read at the time of the call, and
// stickerSetSearchAvailableChanged is the cue to read it again. It is independent of the notifier
// returned by stickerSearch().
bool AppProviders::stickerSetSearchAvailable() const { return *m_container.read(stickerSetSearchAvailableProvider); }
// Returns the string by value, so the caller's copy stays valid after the provider is invalidated,
// which a pointer from the getters above need not.
QString AppProviders::appVersion() const { return *m_container.read(appVersionProvider); }

} // namespace ostrel
