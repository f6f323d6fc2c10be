import QtQuick
import QtQuick.Controls
import Ostrel

// The room list's "+" button: a menu of the room forms and the explore screen.
ToolButton {
    id: button
    objectName: "roomActionsButton"

    readonly property var forms: ApplicationWindow.window ? ApplicationWindow.window.roomForms : null

    contentItem: AppIcon { name: "add"; color: Providers.theme.colors.onSurface }
    Accessible.name: qsTr("New")
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "roomActionsMenu"
        y: button.height

        MenuItem {
            objectName: "createRoomAction"
            text: qsTr("Create room")
            onTriggered: button.forms.openCreateRoom()
        }
        MenuItem {
            objectName: "joinRoomAction"
            text: qsTr("Join room")
            onTriggered: button.forms.openJoinRoom()
        }
        MenuItem {
            objectName: "newDirectMessageAction"
            text: qsTr("New direct message")
            onTriggered: button.forms.openNewDirectMessage()
        }
        MenuItem {
            objectName: "exploreAction"
            text: qsTr("Explore")
            onTriggered: Providers.router.go("/explore")
        }
    }
}
