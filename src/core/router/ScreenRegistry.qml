import QtQuick
import Ostrel

// The screen that each route builds, and the arguments it takes from the
// route's page (path parameters, query and extra value).
QtObject {
    id: registry

    // Each screen's file, loaded when its route is first shown: the screens
    // not yet visited cost neither the parse of their types nor memory.
    readonly property var screens: ({
        RegisterPlaceholderScreen: Qt.resolvedUrl("RegisterPlaceholderScreen.qml"),
        RoomListScreen: Qt.resolvedUrl("../../features/rooms/presentation/screens/RoomListScreen.qml"),
        HomeserverPickerScreen: Qt.resolvedUrl("../../features/auth/presentation/screens/HomeserverPickerScreen.qml"),
        LoginScreen: Qt.resolvedUrl("../../features/auth/presentation/screens/LoginScreen.qml"),
        TelegramLoginScreen: Qt.resolvedUrl("../../features/telegram/presentation/screens/TelegramLoginScreen.qml"),
        SessionLoginScreen: Qt.resolvedUrl("../../features/session/presentation/screens/SessionLoginScreen.qml"),
        AccountSwitcherScreen: Qt.resolvedUrl("../../features/accounts/presentation/screens/AccountSwitcherScreen.qml"),
        ChatScreen: Qt.resolvedUrl("../../features/chat/presentation/screens/ChatScreen.qml"),
        ExploreScreen: Qt.resolvedUrl("../../features/spaces/presentation/screens/ExploreScreen.qml"),
        SearchScreen: Qt.resolvedUrl("../../features/search/presentation/screens/SearchScreen.qml"),
        BookmarksScreen: Qt.resolvedUrl("../../features/bookmarks/presentation/screens/BookmarksScreen.qml"),
        ImageViewerScreen: Qt.resolvedUrl("../../features/media/presentation/screens/ImageViewerScreen.qml"),
        VideoViewerScreen: Qt.resolvedUrl("../../features/media/presentation/screens/VideoViewerScreen.qml"),
        MediaGalleryScreen: Qt.resolvedUrl("../../features/media/presentation/screens/MediaGalleryScreen.qml"),
        SettingsScreen: Qt.resolvedUrl("../../features/settings/presentation/screens/SettingsScreen.qml"),
        VerificationScreen: Qt.resolvedUrl("../../features/verification/presentation/screens/VerificationScreen.qml"),
        RecoveryKeyScreen: Qt.resolvedUrl("../../features/verification/presentation/screens/RecoveryKeyScreen.qml")
    })
    readonly property url placeholder: Qt.resolvedUrl("PlaceholderScreen.qml")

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


    // The sign-in pages' extra: the homeserver's address, or
    // {homeserver, username} to sign in to a known account.
    function signInField(page, name) {
        if (!page.extra)
            return ""
        if (typeof page.extra === "string")
            return name === "homeserver" ? page.extra : ""
        return page.extra[name] ? String(page.extra[name]) : ""
    }

    function componentFor(screen) {
        return screens[screen] || placeholder
    }

    function propertiesFor(page) {
        if (page.screen === "HomeserverPickerScreen")
            return { addAccount: page.query.addAccount === "true", homeserver: signInField(page, "homeserver"),
                     username: signInField(page, "username") }
        if (page.screen === "LoginScreen")
            return { homeserverUrl: signInField(page, "homeserver"), username: signInField(page, "username") }
        if (page.screen === "ChatScreen" || page.screen === "MediaGalleryScreen")
            return { roomId: page.parameters.roomId }
        if (page.screen === "ImageViewerScreen" || page.screen === "VideoViewerScreen")
            return { extra: page.extra || {} }
        if (page.screen === "RoomListScreen")
            return { panel: false }
        if (screens[page.screen])
            return {}
        return { screenTitle: titles[page.screen] || page.screen, subtitle: page.parameters.roomId || "" }
    }
}
