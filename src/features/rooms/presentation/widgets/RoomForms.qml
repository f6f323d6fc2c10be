import QtQuick
import QtQuick.Controls
import Ostrel

// The room forms and the room information sheet, held by the window so that
// any screen can open them: window.roomForms.openCreateRoom() and the like.
// Their failures and confirmations show in one snack bar of their own.
Item {
    id: forms

    function openCreateRoom() { createRoom.open() }
    function openJoinRoom() { joinRoom.open() }
    function openNewDirectMessage() { newDirectMessage.open() }
    // A fresh sheet for each opening: it is destroyed when it closes.
    function openRoomInfo(roomId) {
        const sheet = infoSheet.createObject(forms, { roomId: roomId })
        sheet.open()
        return sheet
    }

    CreateRoomForm {
        id: createRoom
        onFailed: message => snackBar.show(message)
    }
    RoomAddressForm {
        id: joinRoom
        kind: "join"
        onFailed: message => snackBar.show(message)
    }
    RoomAddressForm {
        id: newDirectMessage
        kind: "directMessage"
        onFailed: message => snackBar.show(message)
    }
    Component {
        id: infoSheet
        RoomInfoSheet {
            onMessage: text => snackBar.show(text)
            onClosed: destroy()
        }
    }
    SnackBar {
        id: snackBar
        objectName: "roomFormsSnackBar"
        parent: Overlay.overlay
        z: 100
    }
}
