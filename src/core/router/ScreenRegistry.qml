import QtQuick
import Ostrel

// The screen that each route builds, and the arguments it takes from the
// route's page (path parameters, query and extra value).
QtObject {
    id: registry

    readonly property Component placeholder: Component { PlaceholderScreen {} }
    readonly property Component register: Component { RegisterPlaceholderScreen {} }
    readonly property Component roomList: Component { RoomListScreen { panel: false } }
    readonly property Component homeserverPicker: Component { HomeserverPickerScreen {} }
    readonly property Component login: Component { LoginScreen {} }
    readonly property Component telegramLogin: Component { TelegramLoginScreen {} }
    readonly property Component sessionLogin: Component { SessionLoginScreen {} }
    readonly property Component accountSwitcher: Component { AccountSwitcherScreen {} }
    readonly property Component chat: Component { ChatScreen {} }
    readonly property Component explore: Component { ExploreScreen {} }
    readonly property Component search: Component { SearchScreen {} }
    readonly property Component bookmarks: Component { BookmarksScreen {} }
    readonly property Component imageViewer: Component { ImageViewerScreen {} }
    readonly property Component videoViewer: Component { VideoViewerScreen {} }
    readonly property Component mediaGallery: Component { MediaGalleryScreen {} }
    readonly property Component settings: Component { SettingsScreen {} }
    readonly property Component verification: Component { VerificationScreen {} }
    readonly property Component recoveryKey: Component { RecoveryKeyScreen {} }

    readonly property var titles: ({
        HomeserverPickerScreen: qsTr("Sign in"),
        LoginScreen: qsTr("Sign in"),
        TelegramLoginScreen: qsTr("Telegram"),
        SessionLoginScreen: qsTr("Session"),
        RoomListScreen: qsTr("Chats"),
        ChatScreen: qsTr("Conversation"),
        ImageViewerScreen: qsTr("Image"),
        VideoViewerScreen: qsTr("Video"),
        MediaGalleryScreen: qsTr("Media"),
        SearchScreen: qsTr("Search"),
        ExploreScreen: qsTr("Explore"),
        BookmarksScreen: qsTr("Saved messages"),
        SettingsScreen: qsTr("Settings"),
        AccountSwitcherScreen: qsTr("Accounts"),
        VerificationScreen: qsTr("Verification"),
        RecoveryKeyScreen: qsTr("Recovery key")
    })

    readonly property var screens: ({
        RegisterPlaceholderScreen: register,
        RoomListScreen: roomList,
        HomeserverPickerScreen: homeserverPicker,
        LoginScreen: login,
        TelegramLoginScreen: telegramLogin,
        SessionLoginScreen: sessionLogin,
        AccountSwitcherScreen: accountSwitcher,
        ChatScreen: chat,
        ExploreScreen: explore,
        SearchScreen: search,
        BookmarksScreen: bookmarks,
        ImageViewerScreen: imageViewer,
        VideoViewerScreen: videoViewer,
        MediaGalleryScreen: mediaGallery,
        SettingsScreen: settings,
        VerificationScreen: verification,
        RecoveryKeyScreen: recoveryKey
    })

    function componentFor(screen) {
        return screens[screen] || placeholder
    }

    function propertiesFor(page) {
        if (page.screen === "HomeserverPickerScreen")
            return { addAccount: page.query.addAccount === "true" }
        if (page.screen === "LoginScreen")
            return { homeserverUrl: page.extra ? String(page.extra) : "" }
        if (page.screen === "ChatScreen" || page.screen === "MediaGalleryScreen")
            return { roomId: page.parameters.roomId }
        if (page.screen === "ImageViewerScreen" || page.screen === "VideoViewerScreen")
            return { extra: page.extra || {} }
        if (screens[page.screen])
            return {}
        return { screenTitle: titles[page.screen] || page.screen, subtitle: page.parameters.roomId || "" }
    }
}
