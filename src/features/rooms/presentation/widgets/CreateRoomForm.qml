import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Creates a private room, encrypted unless switched off, and opens it.
AdaptivePopup {
    id: form
    objectName: "createRoomForm"

    property bool creating: false

    signal failed(string message)

    // Busy before the request starts: its failure can come before the call
    // returns.
    function create() {
        if (creating)
            return
        creating = true
        if (!Providers.roomFlows.createRoom(form, nameField.text, topicField.text, encryptedSwitch.checked))
            creating = false
    }

    dialogWidth: 400
    onOpened: nameField.forceActiveFocus()

    Connections {
        target: Providers.roomFlows
        function onSucceeded(view, roomId) {
            if (view !== form)
                return
            form.close()
            Providers.router.go(Providers.router.roomLocation(roomId))
        }
        function onFailed(view, message) {
            if (view !== form)
                return
            form.creating = false
            form.failed(message)
        }
    }

    ColumnLayout {
        spacing: 16

        AppText {
            text: qsTr("Create Room")
            role: "headlineSmall"
            Layout.topMargin: 24
            Layout.leftMargin: 24
        }
        AppTextField {
            id: nameField
            objectName: "roomNameField"
            label: qsTr("Room Name")
            placeholderText: activeFocus && text.length === 0 ? qsTr("My Room") : ""
            onAccepted: topicField.forceActiveFocus()
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        AppTextField {
            id: topicField
            objectName: "roomTopicField"
            label: qsTr("Topic (optional)")
            onAccepted: form.create()
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24

            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                AppText { text: qsTr("Encrypted"); role: "bodyLarge" }
                AppText {
                    text: qsTr("End-to-end encryption")
                    role: "bodySmall"
                    color: Providers.theme.colors.onSurfaceVariant
                }
            }
            Switch {
                id: encryptedSwitch
                objectName: "encryptedSwitch"
                checked: true
            }
        }
        RoomFormButtons {
            actionText: qsTr("Create")
            actionName: "createRoomButton"
            busy: form.creating
            onCancelled: form.close()
            onActed: form.create()
            Layout.fillWidth: true
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
        }
    }
}
