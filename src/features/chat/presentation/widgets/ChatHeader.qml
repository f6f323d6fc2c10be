import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The conversation's title bar: back, the room's picture and name with the
// "Encrypted" line, and in Matrix rooms the header actions.
ToolBar {
    id: bar

    required property ChatRoom chatRoom
    property bool searchOpen: false
    readonly property bool isMatrix: chatRoom.kind === "matrix"

    signal backRequested()
    signal searchToggled()
    signal pinnedRequested()
    signal jumpToDateRequested()
    signal galleryRequested()
    signal roomInfoRequested()
    signal profileRequested(string userId)
    // Shift+Tab on the first control: the screen moves the focus on.
    signal focusStepAsked(bool forward)

    implicitHeight: 64
    background: Rectangle { color: Providers.theme.colors.surface }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 8
        spacing: 0

        ToolButton {
            objectName: "backButton"
            contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
            onClicked: bar.backRequested()
            Keys.onBacktabPressed: bar.focusStepAsked(false)
            FocusRing {}
            SideToolTip { text: qsTr("Back"); side: "below" }
        }

        RowLayout {
            objectName: "chatTitle"
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 4

            // A direct chat's title opens the partner's profile, any other
            // Matrix room's its information.
            TapHandler {
                enabled: bar.isMatrix && bar.chatRoom.known
                onTapped: bar.chatRoom.directPartnerId.length > 0 ? bar.profileRequested(bar.chatRoom.directPartnerId) : bar.roomInfoRequested()
            }

            Item {
                implicitWidth: 32
                implicitHeight: 32
                AvatarWidget {
                    visible: bar.chatRoom.kind === "demo" || (bar.isMatrix && bar.chatRoom.known)
                    anchors.centerIn: parent
                    size: 32
                    url: bar.chatRoom.avatarUrl
                    name: bar.chatRoom.title
                }
                AppIcon {
                    visible: bar.chatRoom.kind === "telegram" || bar.chatRoom.kind === "session"
                    anchors.centerIn: parent
                    name: bar.chatRoom.kind === "telegram" ? "send" : "shield"
                    size: 28
                    color: Providers.theme.colors.primary
                }
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true
                AppText {
                    objectName: "chatTitleText"
                    text: bar.chatRoom.title
                    font.pixelSize: Math.round(16 * TextScale.factor)
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                RowLayout {
                    visible: bar.chatRoom.encrypted
                    spacing: 4
                    AppIcon { name: "lock"; size: 12; color: Providers.theme.colors.primary }
                    AppText { role: "bodySmall"; text: qsTr("Encrypted"); color: Providers.theme.colors.primary }
                }
            }
        }

        HeaderAction {
            objectName: "pinnedMessagesButton"
            visible: bar.isMatrix && bar.chatRoom.known && bar.chatRoom.hasPinnedEvents
            iconName: "push_pin"
            tip: qsTr("Pinned messages")
            onClicked: bar.pinnedRequested()
        }
        HeaderAction {
            objectName: "searchToggleButton"
            visible: bar.isMatrix
            iconName: bar.searchOpen ? "search_off" : "search"
            tip: bar.searchOpen ? qsTr("Close search") : qsTr("Search in chat")
            onClicked: bar.searchToggled()
        }
        HeaderAction {
            objectName: "jumpToDateButton"
            visible: bar.isMatrix
            iconName: "calendar_today"
            tip: qsTr("Jump to date")
            onClicked: bar.jumpToDateRequested()
        }
        HeaderAction {
            objectName: "mediaGalleryButton"
            visible: bar.isMatrix
            iconName: "photo_library"
            tip: qsTr("Media gallery")
            onClicked: bar.galleryRequested()
        }
        HeaderAction {
            objectName: "roomInfoButton"
            visible: bar.isMatrix
            iconName: "info_outline"
            tip: qsTr("Room info")
            onClicked: bar.roomInfoRequested()
        }
    }
}
