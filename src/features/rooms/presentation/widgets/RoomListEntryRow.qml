import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// One line of the room list, by its `kind`: a room (the tile), a section
// header, an invitation, the toggle of the hidden rooms or the empty state.
// Everything it shows comes from the model's roles.
Item {
    id: row

    required property int index
    required property string kind
    required property string title
    required property string roomId
    required property string conversationKey
    required property string displayName
    required property string avatarUrl
    required property string subtitle
    required property string timeLabel
    required property int unreadCount
    required property bool highlight
    required property string badgeText
    required property bool isDirect
    required property bool isEncrypted
    required property string protocol
    required property string accountUserId
    required property string accountMark
    required property bool accountOffline
    required property bool muted
    required property bool dimmed
    required property int hiddenCount
    required property bool emptySpace
    property bool keyboardMarked: false
    // The list's height, which the empty state fills.
    property real listHeight
    property RoomListEntriesModel entries
    property Item dragCard

    signal openRequested()
    signal menuRequested(point scenePosition, bool sheet)

    ListView.onPooled: tile.forgetPointer()
    ListView.onReused: tile.forgetPointer()

    implicitHeight: kind === "room" ? tile.implicitHeight : other.implicitHeight
    height: kind === "empty" ? Math.max(implicitHeight, listHeight) : implicitHeight

    RoomListTile {
        id: tile
        objectName: "room_" + row.displayName
        visible: row.kind === "room"
        anchors.fill: parent
        roomId: row.roomId
        displayName: row.displayName
        avatarUrl: row.avatarUrl
        subtitle: row.subtitle
        timeLabel: row.timeLabel
        unreadCount: row.unreadCount
        highlight: row.highlight
        badgeText: row.badgeText
        isEncrypted: row.isEncrypted
        protocol: row.protocol
        accountMark: row.accountMark
        accountOffline: row.accountOffline
        muted: row.muted
        dimmed: row.dimmed
        selected: row.entries && row.conversationKey === row.entries.selectedRoomId && row.kind === "room"
        keyboardMarked: row.keyboardMarked
        showBadge: Providers.settings.value.showUnreadBadges
        dragCard: row.dragCard
        onClicked: row.openRequested()
        onMenuRequested: (position, sheet) => row.menuRequested(position, sheet)
    }
    // Only as tall as what it loads; the empty state fills the list.
    Loader {
        id: other
        width: parent.width
        height: row.kind === "empty" ? parent.height : undefined
        active: row.kind !== "room"
        sourceComponent: row.kind === "header" ? sectionHeader
                       : row.kind === "invite" ? invite
                       : row.kind === "hiddenToggle" ? hiddenToggle : emptyState
    }

    Component {
        id: sectionHeader
        AppText {
            objectName: "sectionHeader_" + row.title
            role: "labelMedium"
            text: qsTr(row.title)
            font.weight: Font.DemiBold
            color: Providers.theme.colors.onSurfaceVariant
            leftPadding: 16
            rightPadding: 16
            topPadding: 12
            bottomPadding: 4
        }
    }
    Component {
        id: invite
        InviteTile {
            objectName: "invite_" + row.displayName
            roomId: row.roomId
            displayName: row.displayName
            avatarUrl: row.avatarUrl
            isDirect: row.isDirect
        }
    }
    Component {
        id: hiddenToggle
        Item {
            implicitHeight: toggleButton.implicitHeight + 8
            TextButton {
                id: toggleButton
                objectName: "hiddenToggle"
                x: 16
                y: 4
                text: row.entries.showHidden ? qsTr("Hide hidden rooms") : qsTr("Show %1 hidden").arg(row.hiddenCount)
                onClicked: row.entries.showHidden = !row.entries.showHidden
            }
        }
    }
    Component {
        id: emptyState
        EmptyStateWidget {
            objectName: row.emptySpace ? "emptySpace" : "noConversations"
            implicitHeight: 320
            icon: row.emptySpace ? "inbox" : "chat_bubble_outline"
            title: row.emptySpace ? qsTr("This space is empty") : qsTr("No conversations")
            subtitle: row.emptySpace ? qsTr("Drag a chat here or add rooms below")
                                     : qsTr("Join a room or start a direct message")
            action: Button {
                objectName: "addRoomsButton"
                visible: row.emptySpace
                text: qsTr("Add rooms")
                flat: false
                font.capitalization: Font.MixedCase
                Material.background: Providers.theme.colors.secondaryContainer
                Material.foreground: Providers.theme.colors.onSecondaryContainer
                Material.elevation: 0
                onClicked: ApplicationWindow.window.roomForms.openRoomPicker(row.entries.source.selectedSpaceId)
                FocusRing {}
            }
        }
    }
}
