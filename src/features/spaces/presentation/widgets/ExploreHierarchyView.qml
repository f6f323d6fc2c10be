import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A public space's hierarchy on the explore screen: its rooms and
// sub-spaces, each with "Join" or a check mark; a sub-space with children
// expands in place, and a tap on a sub-space opens its own hierarchy. After
// a join the hierarchy is fetched again. Escape asks to go back
// (`backRequested`) before the window's back shortcut sees it; the view takes
// the keyboard focus whenever it shows a space.
FocusScope {
    id: view

    property string spaceId

    readonly property HierarchyJoinNotifier joins: Providers.hierarchyJoin

    signal openSpace(string roomId, string name)
    signal backRequested()

    onSpaceIdChanged: forceActiveFocus()
    Component.onCompleted: forceActiveFocus()
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
    Keys.onEscapePressed: backRequested()

    SpaceHierarchyTreeModel {
        id: nodes
        explore: true
        matrixSpaceId: view.spaceId
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: nodes.status === "loading"
        running: visible
    }
    AppText {
        objectName: "exploreHierarchyError"
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 64)
        visible: nodes.status === "error"
        text: qsTr("Failed to load hierarchy: ") + nodes.error
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    AppText {
        objectName: "exploreHierarchyEmpty"
        anchors.centerIn: parent
        visible: nodes.status === "ready" && list.count === 0
        text: qsTr("No rooms found in this space.")
    }

    ListView {
        id: list
        objectName: "exploreHierarchyList"
        anchors.fill: parent
        visible: nodes.status === "ready"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: nodes

        delegate: ListTile {
            id: tile

            required property string roomId
            required property string name
            required property string topic
            required property string avatarUrl
            required property var memberCount
            required property int depth
            required property bool expanded
            required property bool isSpace
            required property bool isJoined
            required property bool hasChildren
            readonly property bool joining: view.joins.joiningRoomIds.indexOf(roomId) >= 0

            objectName: "hierarchyNode_" + name
            width: ListView.view.width
            leftPadding: 16 + 24 * depth
            title: name
            titleIcon: isSpace ? "workspaces" : ""
            subtitle: memberCount + " " + (memberCount === 1 ? qsTr("member") : qsTr("members"))
                      + (topic.length > 0 ? "  ·  " + topic : "")
            leading: AvatarWidget { url: tile.avatarUrl; name: tile.name; size: 40 }
            onClicked: if (isSpace) view.openSpace(roomId, name)

            trailing: RowLayout {
                spacing: 0
                ToolButton {
                    objectName: "expandNode_" + tile.name
                    visible: tile.isSpace && tile.hasChildren
                    contentItem: AppIcon { name: tile.expanded ? "expand_less" : "expand_more"; color: Providers.theme.colors.onSurfaceVariant }
                    Accessible.name: tile.expanded ? qsTr("Collapse") : qsTr("Expand")
                    onClicked: nodes.toggle(tile.roomId)
                    FocusRing {}
                }
                Item {
                    implicitWidth: tile.isJoined || tile.joining ? 24 : joinButton.implicitWidth
                    implicitHeight: 40
                    AppIcon {
                        objectName: "joinedNode_" + tile.name
                        anchors.centerIn: parent
                        visible: tile.isJoined
                        name: "check_circle"
                        size: 20
                        color: Providers.theme.colors.primary
                    }
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        visible: !tile.isJoined && tile.joining
                        running: visible
                    }
                    TextButton {
                        id: joinButton
                        objectName: "joinNode_" + tile.name
                        anchors.centerIn: parent
                        visible: !tile.isJoined && !tile.joining
                        text: qsTr("Join")
                        onClicked: view.joins.join(tile.roomId, tile.name)
                    }
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        objectName: "exploreHierarchySnackBar"
        parent: Overlay.overlay
    }
    Connections {
        target: view.joins
        enabled: view.visible
        function onFinished(message, succeeded) {
            snackBar.show(message)
            if (succeeded)
                nodes.retry()
        }
    }
}
