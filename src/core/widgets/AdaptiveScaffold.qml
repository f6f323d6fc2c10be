import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The frame around every signed-in page: the update banner, the banners of
// a sync that cannot be stored and of an ended session on top, then the
// phone (below 600), tablet (from 600) or desktop (from 1024) layout.
// `content` is the routed page stack; the layout in use places it.
Item {
    id: scaffold

    property string currentPath: "/rooms"
    property Item content
    readonly property string viewMode: Providers.settings.value.viewMode === Settings.Spaces ? "spaces" : "chats"
    readonly property bool showUnreadBadges: Providers.settings.value.showUnreadBadges
    readonly property int totalUnread: Providers.roomList.totalUnread
    // Services that run while the shell is shown.
    readonly property QtObject roomPrefsService: Providers.roomPrefsService
    readonly property QtObject messageIndexService: Providers.messageIndexService
    readonly property QtObject spaceSyncService: Providers.spaceSyncService
    readonly property QtObject notificationService: Providers.notificationService

    readonly property string layout: !(width >= 0) || width >= 1024 ? "desktop" : (width >= 600 ? "tablet" : "phone")
    readonly property bool onRooms: currentPath.startsWith("/rooms")
    readonly property bool inRoom: onRooms && currentPath !== "/rooms"

    SpaceDialogs { id: spaceDialogs }

    // A click on a notification opens its room (the service goes there) in
    // this window, brought forward.
    Connections {
        target: scaffold.notificationService
        function onRoomOpened() {
            const shown = scaffold.Window.window
            if (!shown)
                return
            if (shown.visibility === Window.Minimized || shown.visibility === Window.Hidden)
                shown.showNormal()
            shown.raise()
            shown.requestActivate()
        }
    }

    UnreadBadgeMirror {
        totalUnread: scaffold.totalUnread
        badgesShown: scaffold.showUnreadBadges
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        UpdateBanner {
            Layout.fillWidth: true
        }
        SyncStoreBanner {
            Layout.fillWidth: true
        }
        SessionEndedBanner {
            Layout.fillWidth: true
        }
        Loader {
            objectName: scaffold.layout + "Layout"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: scaffold.layout === "phone" ? phoneLayout : wideLayout
        }
    }

    Component {
        id: phoneLayout

        ColumnLayout {
            spacing: 0

            RowLayout {
                spacing: 0
                Layout.fillWidth: true
                Layout.fillHeight: true

                SpaceRail {
                    visible: scaffold.viewMode === "spaces" && scaffold.currentPath === "/rooms"
                    railWidth: 48
                    showNavButtons: false
                    dialogs: spaceDialogs
                    Layout.fillHeight: true
                }
                VerticalDivider {
                    visible: scaffold.viewMode === "spaces" && scaffold.currentPath === "/rooms"
                }
                ContentSlot {
                    content: scaffold.content
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
            }
            NavigationBar {
                currentPath: scaffold.currentPath
                unreadBadge: scaffold.showUnreadBadges && scaffold.totalUnread > 0
                             ? (scaffold.totalUnread >= 100 ? "99+" : String(scaffold.totalUnread)) : ""
                Layout.fillWidth: true
            }
        }
    }

    Component {
        id: wideLayout

        RowLayout {
            readonly property bool desktop: scaffold.layout === "desktop"
            spacing: 0

            SpaceRail {
                visible: scaffold.viewMode === "spaces"
                railWidth: parent.desktop ? 60 : 48
                showNavButtons: true
                dialogs: spaceDialogs
                Layout.fillHeight: true
            }
            VerticalDivider {
                visible: scaffold.viewMode === "spaces"
            }
            RoomListScreen {
                objectName: "roomListPane"
                visible: scaffold.onRooms
                panel: true
                Layout.preferredWidth: parent.desktop ? 280 : 200
                Layout.fillHeight: true
            }
            VerticalDivider {
                visible: scaffold.onRooms
            }
            ContentSlot {
                visible: !scaffold.onRooms || scaffold.inRoom
                content: scaffold.content
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
            EmptyChatPlaceholder {
                visible: scaffold.currentPath === "/rooms"
                Layout.fillWidth: true
                Layout.fillHeight: true
            }
        }
    }
}
