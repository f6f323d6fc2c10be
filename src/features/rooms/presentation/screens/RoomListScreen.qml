import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The room list: the full page of "/rooms", or the pane beside the
// conversation (`panel`) on wide windows. A tap opens the conversation.
Page {
    id: screen

    property bool panel: false

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Chats")

        ProfileMenuButton {}
    }

    RoomListModel {
        id: rooms
        source: Providers.roomList
    }

    ListView {
        id: list
        objectName: "roomList"
        anchors.fill: parent
        clip: true
        model: rooms
        visible: count > 0
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: RoomRow {
            width: ListView.view.width
            selected: Providers.router.path === Providers.router.roomLocation(roomId)
            onClicked: Providers.router.go(Providers.router.roomLocation(roomId))
        }
    }

    EmptyStateWidget {
        anchors.fill: parent
        visible: list.count === 0
        icon: "forum"
        title: qsTr("No conversations yet")
        subtitle: qsTr("Rooms and chats of your accounts appear here.")
    }
}
