import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A Matrix space's rooms as a tree below the invitations: sub-spaces as
// headers that expand and collapse, rooms the user has as room rows that
// open their conversation, and the others with "Join". A join's outcome shows in a snack bar.
// The rooms the user has are room rows like the list's: their context menu,
// their mute mark, dragging onto manual spaces.
Item {
    id: tree

    property string matrixSpaceId
    property string selectedRoomId
    // The card that follows a dragged room.
    property Item dragCard
    // Changes with every change of the room preferences (the mute marks).
    property int prefsRevision: 0

    readonly property HierarchyJoinNotifier joins: Providers.hierarchyJoin

    signal openRoom(string roomId)
    // `room` holds what the room menu reads: roomId, displayName,
    // accountUserId and unreadCount.
    signal menuRequested(var room, point scenePosition, bool sheet)

    Connections {
        target: Providers.roomPrefs
        function onStateChanged() { tree.prefsRevision++ }
    }

    SpaceHierarchyTreeModel {
        id: nodes
        matrixSpaceId: tree.matrixSpaceId
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: nodes.status === "loading"
        running: visible
    }

    ColumnLayout {
        objectName: "spaceHierarchyError"
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 64)
        visible: nodes.status === "error"
        spacing: 16
        AppIcon { name: "error_outline"; size: 48; color: Providers.theme.colors.error; Layout.alignment: Qt.AlignHCenter }
        AppText {
            role: "titleMedium"
            text: qsTr("Failed to load space hierarchy")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        BusyButton {
            objectName: "spaceHierarchyRetry"
            text: qsTr("Retry")
            Layout.alignment: Qt.AlignHCenter
            onClicked: nodes.retry()
        }
    }

    ListView {
        id: list
        objectName: "spaceHierarchyList"
        anchors.fill: parent
        visible: nodes.status === "ready"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: nodes
        // Tab reaches the tree; Up and Down mark a line, Return opens a
        // marked room, expands and collapses a marked sub-space or joins a
        // marked room not joined yet; the menu key asks for a marked room's
        // menu.
        activeFocusOnTab: true
        highlightFollowsCurrentItem: false
        onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
        Keys.onReturnPressed: if (currentItem) currentItem.activate()
        Keys.onEnterPressed: if (currentItem) currentItem.activate()
        Keys.onMenuPressed: if (currentItem) currentItem.askMenu()

        // The invitations stay on top, and an empty space says so below them.
        header: Column {
            width: list.width

            Repeater {
                model: RoomListEntriesModel {
                    source: Providers.roomListScreen
                    invitesOnly: true
                }
                delegate: RoomListEntryRow {
                    width: list.width
                }
            }
            EmptyStateWidget {
                objectName: "emptyMatrixSpace"
                visible: list.count === 0
                width: list.width
                height: visible ? Math.max(320, list.height - y) : 0
                icon: "workspaces"
                title: qsTr("No rooms in this space")
                subtitle: qsTr("Explore to find rooms to join")
            }
        }

        delegate: Item {
            id: row

            required property string kind
            required property string roomId
            required property string name
            required property string topic
            required property string avatarUrl
            required property var memberCount
            required property int depth
            required property bool expanded
            required property string subtitle
            required property string timeLabel
            required property int unreadCount
            required property bool highlight
            required property string badgeText
            required property bool isEncrypted
            required property string protocol

            readonly property bool marked: ListView.isCurrentItem && list.activeFocus

            // A room opens, a sub-space expands or collapses, a room not
            // joined yet is joined.
            function activate() {
                if (kind === "room")
                    tree.openRoom(roomId)
                else if (kind === "header")
                    nodes.toggle(roomId)
                else
                    tree.joins.join(roomId, name)
            }
            function askMenu() {
                if (kind === "room" && loader.item)
                    loader.item.menuRequested(loader.item.mapToItem(null, 24, loader.item.height / 2), false)
            }

            width: ListView.view.width
            implicitHeight: loader.item ? loader.item.implicitHeight : 0

            Loader {
                id: loader
                // A header insets its own content.
                x: row.kind === "header" ? 0 : row.depth * 16
                width: parent.width - x
                sourceComponent: row.kind === "header" ? header : row.kind === "room" ? joinedRoom : unjoinedRoom
            }

            Component {
                id: header
                ItemDelegate {
                    objectName: "spaceHeader_" + row.name
                    leftPadding: 12 + row.depth * 16
                    rightPadding: 12
                    topPadding: row.depth === 0 ? 12 : 8
                    bottomPadding: 4
                    background: Rectangle {
                        color: parent.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
                    }
                    readonly property bool keyboardMarked: row.marked
                    FocusRing {
                        inset: 2
                        visible: parent.visualFocus || parent.keyboardMarked
                    }
                    Accessible.name: row.name
                    onClicked: nodes.toggle(row.roomId)
                    contentItem: RowLayout {
                        spacing: 0
                        AppIcon {
                            name: row.expanded ? "expand_less" : "expand_more"
                            size: 18
                            color: Providers.theme.colors.onSurfaceVariant
                        }
                        AppIcon {
                            name: "workspaces"
                            size: 14
                            color: Providers.theme.colors.onSurfaceVariant
                            Layout.leftMargin: 4
                        }
                        AppText {
                            role: "labelMedium"
                            text: row.name.toUpperCase()
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.5
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: Providers.theme.colors.onSurfaceVariant
                            Layout.leftMargin: 6
                            Layout.fillWidth: true
                        }
                    }
                }
            }

            Component {
                id: joinedRoom
                RoomListTile {
                    objectName: "spaceRoom_" + row.name
                    roomId: row.roomId
                    displayName: row.name
                    avatarUrl: row.avatarUrl
                    subtitle: row.subtitle
                    timeLabel: row.timeLabel
                    unreadCount: row.unreadCount
                    highlight: row.highlight
                    badgeText: row.badgeText
                    isEncrypted: row.isEncrypted
                    protocol: row.protocol
                    selected: row.roomId === tree.selectedRoomId
                    showBadge: Providers.settings.value.showUnreadBadges
                    keyboardMarked: row.marked
                    muted: tree.prefsRevision >= 0 && Providers.roomPrefs.notifyMode(row.roomId) === RoomNotifyMode.Mute
                    dragCard: tree.dragCard
                    onClicked: tree.openRoom(row.roomId)
                    onMenuRequested: (position, sheet) => tree.menuRequested({ roomId: row.roomId, displayName: row.name,
                                                                                  accountUserId: Providers.activeAccount.userId,
                                                                                  unreadCount: row.unreadCount }, position, sheet)
                }
            }

            Component {
                id: unjoinedRoom
                ListTile {
                    id: tile
                    readonly property bool joining: tree.joins.joiningRoomIds.indexOf(row.roomId) >= 0
                    objectName: "spaceUnjoined_" + row.name
                    keyboardMarked: row.marked
                    title: row.name
                    subtitle: row.memberCount + " " + (row.memberCount === 1 ? qsTr("member") : qsTr("members")) + (row.topic.length > 0 ? "  ·  " + row.topic : "")
                    leading: AvatarWidget { url: row.avatarUrl; name: row.name; size: 40 }
                    trailing: Item {
                        implicitWidth: Math.max(joinButton.implicitWidth, 24)
                        implicitHeight: 40
                        BusyIndicator {
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            visible: tile.joining
                            running: visible
                        }
                        TextButton {
                            id: joinButton
                            objectName: "spaceJoin_" + row.name
                            anchors.centerIn: parent
                            visible: !tile.joining
                            text: qsTr("Join")
                            onClicked: tree.joins.join(row.roomId, row.name)
                        }
                    }
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        objectName: "spaceHierarchySnackBar"
        timeout: 2000
        parent: Overlay.overlay
    }
    Connections {
        target: tree.joins
        enabled: tree.visible
        function onFinished(message) { snackBar.show(message) }
    }
}
