/*
 * Brings up the user interface: it registers the C++ types that QML may name, prepares the engine,
 * loads the root window and then reacts to hand-overs and screenshot requests. The constructor
 * does its work before load(), because the QML read there finds the `Providers` singleton through
 * a property set on the engine. load() also arranges for start-up memory to be given back once the
 * first screen is drawn. The later methods look the window up through window(), which gives null
 * when there is none. The container is the caller's and is shared by the providers, the
 * application state and the image provider.
 */
#include "app/application.h"

#include "app/app_providers.h"
#include "app/ostrel_app_state.h"
#include "app/protocol_registration.h"
#include "app/window_geometry.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "core/demo/demo_mode.h"
#include "core/providers/async_value.h"
#include "core/theme/theme_provider.h"
#include "core/theme/text_scale.h"
#include "core/theme/theme_state.h"
#include "core/utils/app_badge.h"
#include "core/utils/instance_guard.h"
#include "core/utils/logger.h"
#include "core/utils/sqlite_check.h"
#include "core/widgets/button_return_key.h"
#include "core/widgets/shared_view_support.h"
#include "matrix/store/store_worker.h"
#include "features/chat/presentation/message_text/message_text_document.h"
#include "features/chat/presentation/message_text/custom_emoji_places.h"
#include "features/chat/presentation/message_text/text_line_limit.h"
#include "features/chat/presentation/message_text/safe_link_opener.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "features/chat/presentation/models/pinned_message_list_model.h"
#include "features/search/presentation/providers/in_room_search.h"
#include "features/telegram/presentation/images/custom_emoji_image_provider.h"
#include "features/telegram/presentation/images/custom_emoji_view.h"
#include "features/chat/presentation/providers/room_composer.h"
#include "features/chat/presentation/providers/message_forwarder.h"
#include "features/chat/presentation/models/forward_room_list_model.h"
#include "features/link_preview/presentation/providers/link_previews.h"
#include "features/media/presentation/providers/media_upload_notifier.h"
#include "features/media/presentation/providers/voice_record_notifier.h"
#include "features/rooms/presentation/models/room_list_entries_model.h"
#include "features/rooms/presentation/models/room_list_model.h"
#include "features/emoji/presentation/providers/publish_pack_notifier.h"
#include "features/emoji/presentation/providers/emoji_autocomplete.h"
#include "features/emoji/presentation/providers/emoji_detail_state.h"
#include "features/emoji/presentation/providers/gif_picker_state.h"
#include "features/emoji/presentation/providers/sticker_picker_state.h"
#include "features/emoji/presentation/providers/sticker_search_notifier.h"
#include "features/profile/presentation/models/room_invite_picker_model.h"
#include "features/profile/presentation/providers/status_editor.h"
#include "features/profile/presentation/providers/user_profile_notifier.h"
#include "features/rooms/presentation/providers/room_info_notifier.h"
#include "features/settings/presentation/providers/wallpaper_scope_editor.h"
#include "features/sharing/presentation/providers/share_provider.h"
#include "features/spaces/presentation/models/emoji_picker_model.h"
#include "features/spaces/presentation/models/space_rail_model.h"
#include "features/spaces/presentation/providers/room_picker_launcher.h"
#include "features/spaces/presentation/models/space_hierarchy_tree_model.h"
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"
#include "features/spaces/presentation/widgets/swirl_icon.h"
#include "features/updates/presentation/providers/update_provider.h"
#include "features/verification/presentation/providers/verification_provider.h"
#include "matrix/crypto/vodozemac_library.h"
#include "core/media/media_time.h"
#include "core/media/mpv_video_item.h"
#include "features/media/presentation/media_file.h"
#include "features/media/presentation/media_gallery.h"

#include "features/chat/presentation/media/lottie_view.h"
#include "features/chat/presentation/media/media_layout_helper.h"
#include "features/chat/presentation/media/message_picture.h"
#include "features/chat/presentation/providers/message_menu.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <mutex>
#include <QtQml>

namespace ostrel {
namespace {

// The name of a dynamic property on the engine. The constructor writes it and the `Providers`
// callback reads it, so both must use this one constant; under a different name the callback would
// get a null pointer.
const char *const providersProperty = "ostrelProviders";

// Registered once per process; each engine gets the providers of the
// application that created it.
void registerQmlTypes()
{
    // The module's name, also part of its path: with qrc:/qt/qml as import path, `import Ostrel`
    // looks in qrc:/qt/qml/Ostrel, the folder below which load() finds app/OstrelApp.qml.
    const char *uri = "Ostrel";
    // The error text QML reports when a document tries to create one of the uncreatable types.
    // Their names still serve for typed properties and enum values.
    const QString reason = QStringLiteral("provided by the application");
    // The callback runs once per engine, when QML first uses `Providers`. It captures nothing,
    // since the registration outlives any single Application; the engine passed in is what leads
    // to the right instance.
    qmlRegisterSingletonType<AppProviders>(uri, 1, 0, "Providers", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
        auto *providers = engine->property(providersProperty).value<AppProviders *>();
        // An engine deletes the singleton objects it gets from such a callback unless they are
        // marked as owned by C++. AppProviders belongs to a unique_ptr in Application, so without
        // this mark it would be deleted twice.
        QJSEngine::setObjectOwnership(providers, QJSEngine::CppOwnership);
        return providers;
    });
    qmlRegisterUncreatableType<AsyncState>(uri, 1, 0, "AsyncState", reason);
    qmlRegisterUncreatableType<ThemeModeNotifier>(uri, 1, 0, "ThemeModeNotifier", reason);
    qmlRegisterUncreatableType<FontScaleNotifier>(uri, 1, 0, "FontScaleNotifier", reason);
    qmlRegisterUncreatableType<ThemeState>(uri, 1, 0, "ThemeState", reason);
    qmlRegisterUncreatableType<TextScale>(uri, 1, 0, "TextScale", reason);
    qmlRegisterUncreatableType<DemoModeNotifier>(uri, 1, 0, "DemoModeNotifier", reason);
    qmlRegisterUncreatableType<VerificationNotifier>(uri, 1, 0, "VerificationNotifier", reason);
    // Registering a bare meta-object gives QML the enum values under this name and no object. The
    // QML name may differ from the C++ one: UpdateCheckOutcomeNs appears as `UpdateCheck` and
    // RoomPrefsEnums as `RoomNotifyMode`, so search for both when renaming.
    qmlRegisterUncreatableMetaObject(VerificationFlowStatusNs::staticMetaObject, uri, 1, 0, "VerificationFlowStatus", reason);
    qmlRegisterUncreatableType<DeviceTrust>(uri, 1, 0, "DeviceTrust", reason);
    qmlRegisterUncreatableType<OwnDeviceListModel>(uri, 1, 0, "OwnDeviceListModel", reason);
    qmlRegisterUncreatableType<InteractiveAuthPrompter>(uri, 1, 0, "InteractiveAuthPrompter", reason);
    qmlRegisterUncreatableType<EncryptionSetupFlow>(uri, 1, 0, "EncryptionSetupFlow", reason);
    qmlRegisterUncreatableType<ShareNotifier>(uri, 1, 0, "ShareNotifier", reason);
    qmlRegisterUncreatableMetaObject(SharedContentKindNs::staticMetaObject, uri, 1, 0, "SharedContentKind", reason);
    qmlRegisterUncreatableType<UpdateNotifier>(uri, 1, 0, "UpdateNotifier", reason);
    qmlRegisterUncreatableMetaObject(UpdateStatusNs::staticMetaObject, uri, 1, 0, "UpdateStatus", reason);
    qmlRegisterUncreatableMetaObject(UpdateCheckOutcomeNs::staticMetaObject, uri, 1, 0, "UpdateCheck", reason);
    qmlRegisterUncreatableType<SyncStoreNotice>(uri, 1, 0, "SyncStoreNotice", reason);
    qmlRegisterUncreatableType<SessionEndedNotice>(uri, 1, 0, "SessionEndedNotice", reason);
    qmlRegisterUncreatableType<AppRouter>(uri, 1, 0, "AppRouter", reason);
    qmlRegisterUncreatableType<SettingsNotifier>(uri, 1, 0, "SettingsNotifier", reason);
    // A type registered this way is created by QML itself and must have a default constructor. It
    // therefore cannot be given the container as a constructor argument, as AppProviders is.
    qmlRegisterType<UnreadBadgeMirror>(uri, 1, 0, "UnreadBadgeMirror");
    qmlRegisterUncreatableType<RoomListNotifier>(uri, 1, 0, "RoomListNotifier", reason);
    // Views create their own RoomListModel, whereas the RoomListNotifier above is the shared one
    // from `Providers.roomList`. BookmarkListModel is the other way round: a model, yet
    // uncreatable, because `Providers.bookmarks` supplies it.
    qmlRegisterType<RoomListModel>(uri, 1, 0, "RoomListModel");
    qmlRegisterUncreatableType<RoomPrefsNotifier>(uri, 1, 0, "RoomPrefsNotifier", reason);
    qmlRegisterUncreatableMetaObject(RoomPrefsEnums::staticMetaObject, uri, 1, 0, "RoomNotifyMode", reason);
    qmlRegisterUncreatableType<AuthNotifier>(uri, 1, 0, "AuthNotifier", reason);
    qmlRegisterUncreatableType<SignInFlows>(uri, 1, 0, "SignInFlows", reason);
    qmlRegisterUncreatableType<ActiveAccountState>(uri, 1, 0, "ActiveAccountState", reason);
    qmlRegisterUncreatableType<AccountListState>(uri, 1, 0, "AccountListState", reason);
    qmlRegisterUncreatableType<AccountListModel>(uri, 1, 0, "AccountListModel", reason);
    qmlRegisterUncreatableType<AccountFlows>(uri, 1, 0, "AccountFlows", reason);
    qmlRegisterUncreatableType<TelegramLoginNotifier>(uri, 1, 0, "TelegramLoginNotifier", reason);
    qmlRegisterUncreatableType<SessionLoginNotifier>(uri, 1, 0, "SessionLoginNotifier", reason);
    qmlRegisterUncreatableMetaObject(SettingsEnums::staticMetaObject, uri, 1, 0, "Settings", reason);
    qmlRegisterUncreatableMetaObject(ThemeModeNs::staticMetaObject, uri, 1, 0, "ThemeMode", reason);
    qmlRegisterUncreatableType<SearchNotifier>(uri, 1, 0, "SearchNotifier", reason);
    qmlRegisterUncreatableType<MessageSearchResultModel>(uri, 1, 0, "MessageSearchResultModel", reason);
    qmlRegisterUncreatableType<BookmarkListModel>(uri, 1, 0, "BookmarkListModel", reason);
    qmlRegisterUncreatableType<BookmarksNotifier>(uri, 1, 0, "BookmarksNotifier", reason);
    qmlRegisterType<MessageTextDocument>(uri, 1, 0, "MessageTextDocument");
    qmlRegisterType<CustomEmojiPlaces>(uri, 1, 0, "CustomEmojiPlaces");
    qmlRegisterType<TextLineLimit>(uri, 1, 0, "TextLineLimit");
    qmlRegisterType<CustomEmojiView>(uri, 1, 0, "CustomEmojiView");
    // No ownership mark here, unlike `Providers`: each engine gets an object of its own and
    // deletes it. MediaTime and MediaLayout further down follow the same pattern.
    qmlRegisterSingletonType<SafeLinkOpener>(uri, 1, 0, "LinkOpener", [](QQmlEngine *, QJSEngine *) -> QObject * { return new SafeLinkOpener; });
    qmlRegisterType<ChatRoom>(uri, 1, 0, "ChatRoom");
    qmlRegisterUncreatableType<MessageListModel>(uri, 1, 0, "MessageListModel", reason);
    qmlRegisterUncreatableMetaObject(MessageReceiptStatusNs::staticMetaObject, uri, 1, 0, "ReceiptStatus", reason);
    qmlRegisterUncreatableMetaObject(MessageStatusNs::staticMetaObject, uri, 1, 0, "MessageStatus", reason);
    qmlRegisterUncreatableMetaObject(VerificationEventStateNs::staticMetaObject, uri, 1, 0, "VerificationState", reason);
    qmlRegisterUncreatableType<RoomPickerLauncher>(uri, 1, 0, "RoomPickerLauncher", reason);
    qmlRegisterUncreatableType<RoomPickerModel>(uri, 1, 0, "RoomPickerModel", reason);
    qmlRegisterUncreatableType<HierarchyJoinNotifier>(uri, 1, 0, "HierarchyJoinNotifier", reason);
    qmlRegisterUncreatableType<RoomListScreenState>(uri, 1, 0, "RoomListScreenState", reason);
    qmlRegisterType<RoomListEntriesModel>(uri, 1, 0, "RoomListEntriesModel");
    qmlRegisterUncreatableType<RoomActions>(uri, 1, 0, "RoomActions", reason);
    qmlRegisterUncreatableType<RoomSearchQueryNotifier>(uri, 1, 0, "RoomSearchQueryNotifier", reason);
    qmlRegisterUncreatableType<RoomSearchActiveNotifier>(uri, 1, 0, "RoomSearchActiveNotifier", reason);
    qmlRegisterUncreatableType<SpaceRailState>(uri, 1, 0, "SpaceRailState", reason);
    qmlRegisterType<SpaceRailModel>(uri, 1, 0, "SpaceRailModel");
    qmlRegisterUncreatableType<SpaceActions>(uri, 1, 0, "SpaceActions", reason);
    qmlRegisterType<SwirlIcon>(uri, 1, 0, "SwirlIcon");
    qmlRegisterType<EmojiPickerModel>(uri, 1, 0, "EmojiPickerModel");
    qmlRegisterUncreatableType<MediaUploadNotifier>(uri, 1, 0, "MediaUploadNotifier", reason);
    qmlRegisterUncreatableType<VoiceRecordNotifier>(uri, 1, 0, "VoiceRecordNotifier", reason);
    qmlRegisterUncreatableMetaObject(MediaUploadStatusNs::staticMetaObject, uri, 1, 0, "MediaUploadStatus", reason);
    qmlRegisterUncreatableMetaObject(VoiceRecordStatusNs::staticMetaObject, uri, 1, 0, "VoiceRecordStatus", reason);
    qmlRegisterUncreatableType<LinkPreviews>(uri, 1, 0, "LinkPreviews", reason);
    qmlRegisterUncreatableType<LinkPreview>(uri, 1, 0, "LinkPreview", reason);
    qmlRegisterUncreatableType<RoomFlows>(uri, 1, 0, "RoomFlows", reason);
    // Goes by a shorter name in QML than in C++, as do UserProfileNotifier (`UserProfile`) and
    // PublishPackNotifier (`PublishPack`). Documents that use the type break if this string
    // changes, not if the class is renamed.
    qmlRegisterType<RoomInfoNotifier>(uri, 1, 0, "RoomInfo");
    qmlRegisterUncreatableType<RoomMemberListModel>(uri, 1, 0, "RoomMemberListModel", reason);
    qmlRegisterUncreatableType<PublicDirectoryNotifier>(uri, 1, 0, "PublicDirectoryNotifier", reason);
    qmlRegisterUncreatableType<PublicRoomListModel>(uri, 1, 0, "PublicRoomListModel", reason);
    qmlRegisterType<SpaceHierarchyTreeModel>(uri, 1, 0, "SpaceHierarchyTreeModel");
    qmlRegisterType<PinnedMessageListModel>(uri, 1, 0, "PinnedMessageListModel");
    qmlRegisterType<InRoomSearch>(uri, 1, 0, "InRoomSearch");
    qmlRegisterType<MpvPlayer>(uri, 1, 0, "MpvPlayer");
    qmlRegisterType<MpvVideoItem>(uri, 1, 0, "MpvVideoItem");
    qmlRegisterType<MediaFile>(uri, 1, 0, "MediaFile");
    qmlRegisterType<MediaGallery>(uri, 1, 0, "MediaGallery");
    qmlRegisterUncreatableType<MediaGalleryModel>(uri, 1, 0, "MediaGalleryModel", reason);
    qmlRegisterSingletonType<MediaTimeQml>(uri, 1, 0, "MediaTime", [](QQmlEngine *, QJSEngine *) -> QObject * { return new MediaTimeQml; });
    qmlRegisterType<WallpaperScopeEditor>(uri, 1, 0, "WallpaperScopeEditor");
    qmlRegisterType<UserProfileNotifier>(uri, 1, 0, "UserProfile");
    // The status itself comes from `Providers.ownStatus`, one object for all views, while a
    // StatusEditor is created by the view that needs it.
    qmlRegisterUncreatableType<OwnStatus>(uri, 1, 0, "OwnStatus", reason);
    qmlRegisterType<StatusEditor>(uri, 1, 0, "StatusEditor");
    qmlRegisterType<RoomInvitePickerModel>(uri, 1, 0, "RoomInvitePickerModel");
    qmlRegisterType<PublishPackNotifier>(uri, 1, 0, "PublishPack");
    qmlRegisterUncreatableType<EmojiPackListModel>(uri, 1, 0, "EmojiPackListModel", reason);
    qmlRegisterType<StickerPickerState>(uri, 1, 0, "StickerPickerState");
    qmlRegisterType<GifPickerState>(uri, 1, 0, "GifPickerState");
    qmlRegisterUncreatableType<GifSearchNotifier>(uri, 1, 0, "GifSearchNotifier", reason);
    qmlRegisterUncreatableType<GifResultListModel>(uri, 1, 0, "GifResultListModel", reason);
    qmlRegisterType<EmojiAutocomplete>(uri, 1, 0, "EmojiAutocomplete");
    qmlRegisterType<EmojiDetailState>(uri, 1, 0, "EmojiDetailState");
    qmlRegisterUncreatableType<CustomEmojiImages>(uri, 1, 0, "CustomEmojiImages", reason);
    qmlRegisterUncreatableType<CustomEmojiListModel>(uri, 1, 0, "CustomEmojiListModel", reason);
    qmlRegisterUncreatableMetaObject(StickerPickerStatusNs::staticMetaObject, uri, 1, 0, "StickerPickerStatus", reason);
    qmlRegisterUncreatableType<StickerSearchNotifier>(uri, 1, 0, "StickerSearchNotifier", reason);
    qmlRegisterUncreatableType<StickerSetListModel>(uri, 1, 0, "StickerSetListModel", reason);
    qmlRegisterType<MessageMenu>(uri, 1, 0, "MessageMenu");
    qmlRegisterType<MessagePicture>(uri, 1, 0, "MessagePicture");
    qmlRegisterType<LottieView>(uri, 1, 0, "LottieView");
    qmlRegisterUncreatableMetaObject(MediaStatusNs::staticMetaObject, uri, 1, 0, "MediaStatus", reason);
    qmlRegisterSingletonType<MediaLayoutHelper>(uri, 1, 0, "MediaLayout", [](QQmlEngine *, QJSEngine *) -> QObject * { return new MediaLayoutHelper; });
    qmlRegisterType<RoomComposer>(uri, 1, 0, "RoomComposer");
    qmlRegisterUncreatableMetaObject(ComposerModeNs::staticMetaObject, uri, 1, 0, "ComposerMode", reason);
    qmlRegisterType<ForwardRoomListModel>(uri, 1, 0, "ForwardRoomListModel");
    qmlRegisterType<MessageForwarder>(uri, 1, 0, "MessageForwarder");
}

// The protocols are in place before any view or state reads the container.
ProviderContainer &withProtocols(ProviderContainer &container)
{
    // Changes the caller's container in place. Returning the same reference lets the call sit
    // inside the constructor's initializer list, ahead of the members that read the container.
    registerProtocols(container);
    return container;
}

} // namespace

// Members are initialised in the order of their declaration, whatever this list says. m_container
// must therefore be declared before m_providers and m_state, or these would be built on a
// container without its protocols.
Application::Application(ProviderContainer &container)
    : m_container(withProtocols(container))
    , m_providers(std::make_unique<AppProviders>(container))
    , m_state(std::make_unique<OstrelAppState>(container))
{
    // The flag is shared by all Application objects in the process, so a second one skips the
    // registration and only sets up its own engine.
    static std::once_flag registered;
    std::call_once(registered, registerQmlTypes);
    // Stores a bare pointer, so the AppProviders must stay alive as long as QML in this engine can
    // use it. It has to be set before load(), as the singleton callback runs while the QML is
    // being loaded or later.
    m_engine.setProperty(providersProperty, QVariant::fromValue(m_providers.get()));
    // Where the module's qmldir lies; Qt 6.4 does not look there by itself.
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installSharedViewSupport(m_engine, container);
    // The engine takes ownership of an image provider, so nothing here deletes it. QML reaches it
    // through image URLs that carry providerId as their host part, which is why it has to be added
    // before the first document is loaded.
    m_engine.addImageProvider(QLatin1String(CustomEmojiImageProvider::providerId), new CustomEmojiImageProvider(container));
}

// Defined here rather than in the header because the unique_ptr members need the complete types of
// what they delete.
Application::~Application() = default;

// Returns false when there is no root window to show, and does none of the later steps then. Call
// it before takeScreenshot(), which needs the window.
bool Application::load()
{
    m_engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Ostrel/app/OstrelApp.qml")));
    // value(0) yields null on an empty list, so a document that failed to load and a root object
    // that is no QQuickWindow both end in the same check.
    auto *window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
    if (!window)
        return false;
    new ButtonReturnKey(window);
    // Set up before the window is shown, so that the first frame cannot pass unnoticed.
    returnStartMemoryAfterFirstScreen(window);
    // Without a file nothing is remembered: the window gets the placement worked out for no saved
    // geometry. The path is read at this point, so one set after load() would create no keeper.
    if (m_geometryFile.isEmpty()) {
        window->setGeometry(windowPlacement(std::nullopt));
        window->show();
    } else {
        // Kept as a member, not a local, so that it goes on following the window after this method
        // returns; takeScreenshot() drops it.
        m_geometry = std::make_unique<WindowGeometryKeeper>(m_geometryFile, window);
        m_geometry->restore();
    }
    return true;
}

// What the start parsed and built only for a while (the QML files read, the
// renderer's shaders compiled) is freed once the first screen after the
// start-up is drawn: the pages it leaves go back to the system then, not
// after the first large sync.
void Application::returnStartMemoryAfterFirstScreen(QQuickWindow *window)
{
    // Held by the lambda below as well, so the state stays alive until it settles even if the
    // container lets go of it meanwhile.
    const auto initialization = m_container.read(appInitializationProvider);
    const auto afterNextFrame = [window] {
        // With a threaded render loop frameSwapped is emitted on the render thread. The direct
        // connection runs the lambda right there instead of queuing it for the window's thread, so
        // it must not touch the window or QML objects. The single-shot flag ends the connection
        // after one frame; without it the memory call would be repeated for every frame drawn.
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [] { matrix::returnFreedMemoryInBackground(); },
                         Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
        // Asks for a frame. A scene in which nothing changes draws none, and the signal awaited
        // above would then not come.
        window->update();
    };
    // Asks only whether loading is over, not how it ended. If it is, no further change needs to be
    // awaited and the next frame is the one wanted.
    if (!initialization->isLoading()) {
        afterNextFrame();
        return;
    }
    // A receiver made only for this wait. Deleting it cuts the connection and cancels a pending
    // timer, and as the window's child it also goes if the window is closed before initialization
    // ends.
    auto *settled = new QObject(window);
    QObject::connect(initialization.get(), &AsyncState::changed, settled, [initialization, settled, afterNextFrame] {
        // The signal may also come while loading is still under way; such calls are passed over
        // and the wait goes on.
        if (initialization->isLoading())
            return;
        // The screen it routes to is made in this turn of the event loop.
        QTimer::singleShot(0, settled, [settled, afterNextFrame] {
            // Runs one event loop turn later. Called directly from the handler, it could catch a
            // frame that still shows the start-up screen, and the memory would be returned before
            // that screen is gone.
            afterNextFrame();
            // Ends the wait, so later changes of the state do not trigger the release again.
            settled->deleteLater();
        });
    });
}

// Looks the window up afresh each time instead of storing a pointer. The result is null before
// load(), after a failed load() and when the root is no window, so callers must check it.
QQuickWindow *Application::window() const
{
    return qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
}

void Application::bringToFront()
{
    if (QQuickWindow *shown = window()) {
        // showNormal() brings back a minimised or hidden window, which raise() does not.
        // requestActivate() comes last because focus goes to a window that is already showing; the
        // window system may still decline it.
        shown->showNormal();
        shown->raise();
        shown->requestActivate();
    }
}

// Handles shared content from two sources: `initial`, given by the caller, and the messages that
// `instance` reports later. The connection has the notifier as its receiver and ends with it, but
// the lambda also uses this Application, which must therefore outlive the connection.
void Application::takeHandOvers(InstanceGuard &instance, const ShareHandOver &initial)
{
    const std::shared_ptr<ShareNotifier> share = m_container.read(shareProvider);
    // An empty hand-over means there is nothing to share, so the notifier is not troubled with it.
    if (!initial.isEmpty())
        share->takeHandOver(initial);
    QObject::connect(&instance, &InstanceGuard::activationRequested, share.get(), [this, share = share.get()](const QByteArray &message, bool complete) {
        // Comes first, so the window appears for every request, whether or not its content can be
        // used.
        bringToFront();
        // An empty message that is complete is a plain request to show the window. An empty one
        // that is not complete goes on and is refused below, since content was cut off.
        if (message.isEmpty() && complete)
            return;
        // An incomplete message is not decoded at all. It ends as nullopt, the same as a complete
        // one that decode() cannot read, and both reach refuseIncompleteHandOver().
        const auto handOver = complete ? ShareHandOver::decode(message) : std::nullopt;
        if (handOver)
            share->takeHandOver(*handOver);
        else
            share->refuseIncompleteHandOver();
    });
}

// Needs the window from load() and a running event loop, because the picture is taken by a timer.
// Without a window it returns at once and requests no exit.
void Application::takeScreenshot(const ScreenshotRequest &request)
{
    auto *window = this->window();
    if (!window)
        return;
    // A picture at a requested size is no choice of the user's to keep.
    m_geometry.reset();
    // The order matters: the geometry keeper is gone by now, so this size is not taken for one the
    // user chose.
    window->resize(request.size);
    // A few frames after the size settles: layouts, images and the theme
    // animation have finished by then.
    QTimer::singleShot(1500, window, [window, path = request.path] {
        // The format is fixed, so the file holds PNG data whatever its extension: a path ending in
        // .jpg does too. save() returns false for an empty picture as well as for a path that
        // cannot be written.
        const bool saved = window->grabWindow().save(path, "PNG");
        Logger(QStringLiteral("Screenshot")).log(saved ? LogLevel::Info : LogLevel::Severe,
                                                 (saved ? QStringLiteral("Saved ") : QStringLiteral("Could not save ")) + path);
        // Ends the whole application after the picture. The code becomes the return value of
        // exec(): 0 when the file was written, 1 when not, so a calling script can tell the two
        // apart.
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// Touches the native libraries ahead of their first real use. It takes neither an Application nor
// a container.
void prepareNativeLibraries()
{
    // The returned value is dropped; the call is made for its effect alone and must not be removed
    // as unused.
    matrix::crypto::VodozemacLibrary::api();
    proveSqliteLoads();
}

} // namespace ostrel
