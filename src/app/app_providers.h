/*
 * Offers the values of one ProviderContainer to QML as the properties of a single object. A
 * binding reads a property through its getter, and the property's notify signal makes QML call the
 * getter again. That signal tells of a replaced value; a change inside an object comes through the
 * object's own signals, such as AsyncState::changed. Application owns the instance, and
 * registerQmlTypes() in application.cpp hands it to the engine under the name `Providers`. Qt 6's
 * moc needs the complete type behind a pointer property, so a forward declaration would not do in
 * place of the feature headers.
 */
#pragma once

#include "core/demo/demo_mode.h"
#include "core/providers/async_value.h"
#include "core/providers/provider_container.h"
#include "core/router/router_provider.h"
#include "core/theme/theme_provider.h"
#include "core/theme/theme_state.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_states.h"
#include "features/accounts/presentation/providers/session_ended_notice.h"
#include "features/accounts/presentation/providers/sync_store_notice.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/auth/presentation/providers/sign_in_flows.h"
#include "features/bookmarks/presentation/models/bookmark_list_model.h"
#include "features/bookmarks/presentation/providers/bookmarks_notifier.h"
#include "features/link_preview/presentation/providers/link_previews.h"
#include "features/media/presentation/providers/media_upload_notifier.h"
#include "features/emoji/presentation/providers/custom_emoji_images.h"
#include "features/emoji/presentation/providers/sticker_search_notifier.h"
#include "features/media/presentation/providers/voice_record_notifier.h"
#include "features/profile/presentation/providers/presence_provider.h"
#include "features/rooms/presentation/providers/room_actions.h"
#include "features/rooms/presentation/providers/room_flows.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/presentation/providers/room_list_screen_provider.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "features/search/presentation/providers/search_notifier.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "features/session/presentation/providers/session_login_notifier.h"
#include "features/spaces/presentation/providers/public_directory_notifier.h"
#include "features/spaces/presentation/providers/room_picker_launcher.h"
#include "features/spaces/presentation/providers/space_actions.h"
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"
#include "features/spaces/presentation/providers/space_rail_provider.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "features/telegram/presentation/providers/telegram_login_notifier.h"
#include "features/updates/presentation/providers/update_provider.h"
#include "features/verification/presentation/providers/verification_provider.h"

#include <QObject>

#include <map>

namespace ostrel {

// The provider values that QML binds to, as the singleton `Providers`. Each
// property is the container's current value; its change signal fires when the
// container drops that value, and the binding then reads the rebuilt one.
class AppProviders : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::AsyncState *appInitialization READ appInitialization NOTIFY appInitializationChanged)
    Q_PROPERTY(ostrel::ThemeModeNotifier *themeMode READ themeMode NOTIFY themeModeChanged)
    Q_PROPERTY(ostrel::FontScaleNotifier *fontScale READ fontScale NOTIFY fontScaleChanged)
    Q_PROPERTY(ostrel::ThemeState *theme READ theme NOTIFY themeChanged)
    Q_PROPERTY(ostrel::DemoModeNotifier *demoMode READ demoMode NOTIFY demoModeChanged)
    Q_PROPERTY(ostrel::VerificationNotifier *verification READ verification NOTIFY verificationChanged)
    Q_PROPERTY(bool sessionVerified READ sessionVerified NOTIFY sessionVerifiedChanged)
    Q_PROPERTY(bool crossSigningBootstrapped READ crossSigningBootstrapped NOTIFY crossSigningBootstrappedChanged)
    Q_PROPERTY(ostrel::DeviceTrust *deviceTrust READ deviceTrust NOTIFY deviceTrustChanged)
    Q_PROPERTY(ostrel::ShareNotifier *share READ share NOTIFY shareChanged)
    Q_PROPERTY(ostrel::UpdateNotifier *update READ update NOTIFY updateChanged)
    Q_PROPERTY(ostrel::SyncStoreNotice *syncStoreNotice READ syncStoreNotice NOTIFY syncStoreNoticeChanged)
    Q_PROPERTY(ostrel::SessionEndedNotice *sessionEndedNotice READ sessionEndedNotice NOTIFY sessionEndedNoticeChanged)
    Q_PROPERTY(ostrel::AppRouter *router READ router NOTIFY routerChanged)
    Q_PROPERTY(ostrel::SettingsNotifier *settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(ostrel::RoomListNotifier *roomList READ roomList NOTIFY roomListChanged)
    Q_PROPERTY(ostrel::RoomPrefsNotifier *roomPrefs READ roomPrefs NOTIFY roomPrefsChanged)
    // The shell binds to it, so that the preferences follow the current
    // Matrix account while the shell is shown.
    Q_PROPERTY(QObject *roomPrefsService READ roomPrefsService NOTIFY roomPrefsServiceChanged)
    // Likewise the message index of the current Matrix account.
    Q_PROPERTY(QObject *messageIndexService READ messageIndexService NOTIFY messageIndexServiceChanged)
    // Likewise for the spaces of the current Matrix account.
    Q_PROPERTY(QObject *spaceSyncService READ spaceSyncService NOTIFY spaceSyncServiceChanged)
    // Likewise the desktop notifications, which it also follows to raise the window.
    Q_PROPERTY(QObject *notificationService READ notificationService NOTIFY notificationServiceChanged)
    Q_PROPERTY(ostrel::AuthNotifier *auth READ auth NOTIFY authChanged)
    Q_PROPERTY(ostrel::SignInFlows *signIn READ signIn NOTIFY signInChanged)
    Q_PROPERTY(ostrel::ActiveAccountState *activeAccount READ activeAccount NOTIFY activeAccountChanged)
    Q_PROPERTY(ostrel::AccountListState *allAccounts READ allAccounts NOTIFY allAccountsChanged)
    Q_PROPERTY(ostrel::AccountFlows *accountFlows READ accountFlows NOTIFY accountFlowsChanged)
    Q_PROPERTY(ostrel::TelegramLoginNotifier *telegramLogin READ telegramLogin NOTIFY telegramLoginChanged)
    Q_PROPERTY(ostrel::SessionLoginNotifier *sessionLogin READ sessionLogin NOTIFY sessionLoginChanged)
    Q_PROPERTY(ostrel::SearchNotifier *search READ search NOTIFY searchChanged)
    Q_PROPERTY(ostrel::BookmarkListModel *bookmarks READ bookmarks NOTIFY bookmarksChanged)
    Q_PROPERTY(ostrel::BookmarksNotifier *bookmarksNotifier READ bookmarksNotifier NOTIFY bookmarksNotifierChanged)
    Q_PROPERTY(ostrel::RoomPickerLauncher *roomPickers READ roomPickers NOTIFY roomPickersChanged)
    Q_PROPERTY(ostrel::HierarchyJoinNotifier *hierarchyJoin READ hierarchyJoin NOTIFY hierarchyJoinChanged)
    // The room list screen and the space rail.
    Q_PROPERTY(ostrel::RoomListScreenState *roomListScreen READ roomListScreen NOTIFY roomListScreenChanged)
    Q_PROPERTY(ostrel::RoomActions *roomActions READ roomActions NOTIFY roomActionsChanged)
    Q_PROPERTY(ostrel::RoomSearchQueryNotifier *roomSearchQuery READ roomSearchQuery NOTIFY roomSearchQueryChanged)
    Q_PROPERTY(ostrel::RoomSearchActiveNotifier *roomSearchActive READ roomSearchActive NOTIFY roomSearchActiveChanged)
    Q_PROPERTY(ostrel::SpaceRailState *spaceRail READ spaceRail NOTIFY spaceRailChanged)
    Q_PROPERTY(ostrel::SpaceActions *spaceActions READ spaceActions NOTIFY spaceActionsChanged)
    Q_PROPERTY(ostrel::MediaUploadNotifier *mediaUpload READ mediaUpload NOTIFY mediaUploadChanged)
    Q_PROPERTY(ostrel::VoiceRecordNotifier *voiceRecord READ voiceRecord NOTIFY voiceRecordChanged)
    Q_PROPERTY(ostrel::CustomEmojiImages *customEmojiImages READ customEmojiImages NOTIFY customEmojiImagesChanged)
    Q_PROPERTY(ostrel::LinkPreviews *linkPreviews READ linkPreviews NOTIFY linkPreviewsChanged)
    Q_PROPERTY(ostrel::RoomFlows *roomFlows READ roomFlows NOTIFY roomFlowsChanged)
    Q_PROPERTY(ostrel::PublicDirectoryNotifier *publicDirectory READ publicDirectory NOTIFY publicDirectoryChanged)
    Q_PROPERTY(ostrel::OwnStatus *ownStatus READ ownStatus NOTIFY ownStatusChanged)
    Q_PROPERTY(ostrel::StickerSearchNotifier *stickerSearch READ stickerSearch NOTIFY stickerSearchChanged)
    // Whether the pickers offer the search of a network's sticker sets.
    Q_PROPERTY(bool stickerSetSearchAvailable READ stickerSetSearchAvailable NOTIFY stickerSetSearchAvailableChanged)
    // The application's version text; empty when the platform does not tell.
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)

public:
    // Holds the container by reference, so the container must outlive this object. Application
    // runs registerProtocols() on the container first, then builds this object without a parent
    // and keeps it in a unique_ptr, which alone deletes it.
    explicit AppProviders(ProviderContainer &container, QObject *parent = nullptr);

    // The pointer getters lend their object. QML takes no ownership of an object that it reads
    // through a property, whereas a parentless one returned from a Q_INVOKABLE method would become
    // the JavaScript engine's to delete. C++ code that needs such an object for longer should read
    // the container itself and keep what read() returns, as
    // Application::returnStartMemoryAfterFirstScreen() does with the initialization state.
    AsyncState *appInitialization() const;
    ThemeModeNotifier *themeMode() const;
    FontScaleNotifier *fontScale() const;
    ThemeState *theme() const;
    DemoModeNotifier *demoMode() const;
    VerificationNotifier *verification() const;
    // A plain bool has no object behind it that could report a change. A binding therefore learns
    // of a new value only through sessionVerifiedChanged(), and the same holds for
    // crossSigningBootstrapped() and stickerSetSearchAvailable().
    bool sessionVerified() const;
    bool crossSigningBootstrapped() const;
    DeviceTrust *deviceTrust() const;
    // Application::takeHandOvers() does not come through here: it reads its ShareNotifier from the
    // container directly, because it also needs the object as the receiver of a connection.
    ShareNotifier *share() const;
    UpdateNotifier *update() const;
    SyncStoreNotice *syncStoreNotice() const;
    SessionEndedNotice *sessionEndedNotice() const;
    AppRouter *router() const;
    SettingsNotifier *settings() const;
    RoomListNotifier *roomList() const;
    RoomPrefsNotifier *roomPrefs() const;
    // Declared as a bare QObject, like the three getters after it, so the concrete service type
    // stays out of this interface and needs no name in registerQmlTypes(). For these four the
    // binding itself matters more than any member that QML could use.
    QObject *roomPrefsService() const;
    QObject *messageIndexService() const;
    QObject *spaceSyncService() const;
    // The declared type has none of the service's own signals, so QML that follows them finds them
    // by name at run time. Renaming one in the service gives no compile error here.
    QObject *notificationService() const;
    AuthNotifier *auth() const;
    SignInFlows *signIn() const;
    ActiveAccountState *activeAccount() const;
    AccountListState *allAccounts() const;
    AccountFlows *accountFlows() const;
    TelegramLoginNotifier *telegramLogin() const;
    SessionLoginNotifier *sessionLogin() const;
    SearchNotifier *search() const;
    // The model and the notifier below are two separate values with a signal each. A binding that
    // uses both has to depend on both properties, since either can be replaced without the other.
    BookmarkListModel *bookmarks() const;
    BookmarksNotifier *bookmarksNotifier() const;
    RoomPickerLauncher *roomPickers() const;
    HierarchyJoinNotifier *hierarchyJoin() const;
    RoomListScreenState *roomListScreen() const;
    RoomActions *roomActions() const;
    RoomSearchQueryNotifier *roomSearchQuery() const;
    RoomSearchActiveNotifier *roomSearchActive() const;
    SpaceRailState *spaceRail() const;
    SpaceActions *spaceActions() const;
    MediaUploadNotifier *mediaUpload() const;
    VoiceRecordNotifier *voiceRecord() const;
    CustomEmojiImages *customEmojiImages() const;
    LinkPreviews *linkPreviews() const;
    RoomFlows *roomFlows() const;
    PublicDirectoryNotifier *publicDirectory() const;
    OwnStatus *ownStatus() const;
    StickerSearchNotifier *stickerSearch() const;
    // Returned by value, so there is nothing to keep alive. A view that copies the result in
    // script instead of binding to it keeps the old answer after a change.
    bool stickerSetSearchAvailable() const;
    QString appVersion() const;

Q_SIGNALS:
    // Every signal must carry the exact name given as NOTIFY in its property, or the bindings are
    // not told. None takes an argument, which lets them all fit the member pointer type stored in
    // m_signals. A new property thus needs its Q_PROPERTY line, a getter and a signal here, and
    // registerQmlTypes() must know its type if QML is to name it.
    void appInitializationChanged();
    void themeModeChanged();
    void fontScaleChanged();
    void themeChanged();
    void demoModeChanged();
    void verificationChanged();
    void sessionVerifiedChanged();
    void crossSigningBootstrappedChanged();
    void deviceTrustChanged();
    void shareChanged();
    void updateChanged();
    void syncStoreNoticeChanged();
    void sessionEndedNoticeChanged();
    void routerChanged();
    void settingsChanged();
    // Says that the notifier is now another object, not that some room has changed. Handlers
    // connected to the former object have to be connected to the new one, which a QML binding on
    // the property does by reading it again.
    void roomListChanged();
    void roomPrefsChanged();
    // The signal alone fetches nothing. It takes a live binding on the property to call
    // roomPrefsService() again, which is why the shell has to keep one; the next three signals
    // work alike.
    void roomPrefsServiceChanged();
    void messageIndexServiceChanged();
    void spaceSyncServiceChanged();
    void notificationServiceChanged();
    void authChanged();
    void signInChanged();
    void activeAccountChanged();
    void allAccountsChanged();
    void accountFlowsChanged();
    void telegramLoginChanged();
    void sessionLoginChanged();
    void searchChanged();
    void bookmarksChanged();
    void bookmarksNotifierChanged();
    void roomPickersChanged();
    void hierarchyJoinChanged();
    void roomListScreenChanged();
    void roomActionsChanged();
    void roomSearchQueryChanged();
    void roomSearchActiveChanged();
    void spaceRailChanged();
    void spaceActionsChanged();
    void mediaUploadChanged();
    void voiceRecordChanged();
    void customEmojiImagesChanged();
    void linkPreviewsChanged();
    void roomFlowsChanged();
    void publicDirectoryChanged();
    void ownStatusChanged();
    void stickerSearchChanged();
    void stickerSetSearchAvailableChanged();
    void appVersionChanged();

private:
    // Not owned. As a reference it cannot be pointed at another container later, so a different
    // container calls for a different AppProviders.
    ProviderContainer &m_container;
    // Leads from a provider to the signal of the property that shows its value. Calling a signal
    // through its member pointer emits it. The key is the provider's address, so a lookup must use
    // the very object that was entered, not a copy of it, and one provider can have only one
    // signal here. For example, with themeChanged entered for the provider behind `theme`, a
    // dropped theme value makes QML call theme() again, while bindings on fontScale are left
    // alone.
    std::map<const ProviderBase *, void (AppProviders::*)()> m_signals;
};

} // namespace ostrel
