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
        // Tab reaches the list as one stop; the arrow keys move through its
        // rows and Return opens the marked one.
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: -1
        onActiveFocusChanged: {
            if (activeFocus && currentIndex < 0 && count > 0)
                currentIndex = 0
        }
        Keys.onReturnPressed: if (currentItem) currentItem.clicked()
        Keys.onEnterPressed: if (currentItem) currentItem.clicked()

        delegate: RoomRow {
            width: ListView.view.width
            focusPolicy: Qt.NoFocus
            selected: Providers.router.path === Providers.router.roomLocation(roomId)
            keyboardMarked: ListView.isCurrentItem && ListView.view.activeFocus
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
