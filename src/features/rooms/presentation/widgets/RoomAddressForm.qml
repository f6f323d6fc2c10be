import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One field that names a room or a user, checked against its pattern before
// the request goes out: the join form ("join") and the new-direct-message
// form ("directMessage"). Opens the room the request gives.
AdaptivePopup {
    id: form

    property string kind: "join"
    property bool busy: false
    property string error

    readonly property var texts: kind === "join" ? {
        title: qsTr("Join Room"),
        label: qsTr("Room ID or Alias"),
        hint: "#room:example.org",
        error: qsTr("Enter a room ID (!id:server) or alias (#room:server)"),
        action: qsTr("Join")
    } : {
        title: qsTr("New Direct Message"),
        label: qsTr("User ID"),
        hint: "@user:example.org",
        error: qsTr("Enter a valid Matrix ID (@user:server)"),
        action: qsTr("Start Chat")
    }

    signal failed(string message)

    function submit() {
        if (busy)
            return
        const text = field.text.trim()
        const valid = kind === "join" ? Providers.roomFlows.isRoomIdOrAlias(text) : Providers.roomFlows.isUserId(text)
        if (!valid) {
            error = texts.error
            return
        }
        // Busy before the request starts: its failure can come before the
        // call returns.
        busy = true
        error = ""
        const started = kind === "join" ? Providers.roomFlows.joinRoom(form, text) : Providers.roomFlows.startDirectChat(form, text)
        if (!started)
            busy = false
    }

    objectName: kind === "join" ? "joinRoomForm" : "newDirectMessageForm"
    dialogWidth: 400
    onOpened: field.forceActiveFocus()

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
            form.busy = false
            form.error = ""
            form.failed(message)
        }
    }

    ColumnLayout {
        spacing: 8

        AppText {
            text: form.texts.title
            role: "headlineSmall"
            Layout.topMargin: 24
            Layout.leftMargin: 24
            Layout.bottomMargin: 8
        }
        AppTextField {
            id: field
            objectName: "roomAddressField"
            label: form.texts.label
            placeholderText: activeFocus && text.length === 0 ? form.texts.hint : ""
            onAccepted: form.submit()
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        AppText {
            objectName: "roomAddressError"
            visible: form.error.length > 0
            text: form.error
            role: "bodySmall"
            color: Providers.theme.colors.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 24
        }
        RoomFormButtons {
            actionText: form.texts.action
            actionName: "roomAddressButton"
            busy: form.busy
            onCancelled: form.close()
            onActed: form.submit()
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
        }
    }
}
