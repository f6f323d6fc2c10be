import QtQuick
import QtQuick.Controls
import Ostrel

// The room forms, the room information sheet, the room picker of manual
// spaces, user profiles and their room invite picker, and the publishing of
// emoji packs, held by the window so that
// any screen can open them: window.roomForms.openCreateRoom() and the like.
// Each opening makes a fresh one, destroyed when it closes, so that an
// answer arriving after that changes and shows nothing. Their messages show
// in one snack bar of their own.
Item {
    id: forms

    function openCreateRoom() { return show(createRoom, {}) }
    function openJoinRoom() { return show(roomAddress, { kind: "join" }) }
    function openNewDirectMessage() { return show(roomAddress, { kind: "directMessage" }) }
    function openRoomInfo(roomId) { return show(infoSheet, { roomId: roomId }) }
    function openRoomPicker(spaceId) { return show(roomPicker, { spaceId: spaceId }) }
    function openUserProfile(userId) { return show(userProfile, { userId: userId }) }
    function openRoomInvitePicker(userId) { return show(invitePicker, { userId: userId }) }
    function openPublishPack(roomId) { return show(publishPack, { roomId: roomId }) }

    function show(component, properties) {
        const popup = component.createObject(forms, properties)
        popup.open()
        return popup
    }

    Component {
        id: createRoom
        CreateRoomForm {
            onFailed: message => snackBar.show(message)
            onClosed: destroy()
        }
    }
    Component {
        id: roomAddress
        RoomAddressForm {
            onFailed: message => snackBar.show(message)
            onClosed: destroy()
        }
    }
    Component {
        id: infoSheet
        RoomInfoSheet {
            onMessage: text => snackBar.show(text)
            onClosed: destroy()
        }
    }
    Component {
        id: roomPicker
        RoomPickerSheet {
            onClosed: destroy()
        }
    }
    Component {
        id: userProfile
        UserProfileSheet {
            onMessageAsked: userId => Providers.roomFlows.messageUser(forms, userId)
            onInviteAsked: userId => forms.openRoomInvitePicker(userId)
            onClosed: destroy()
        }
    }
    Component {
        id: invitePicker
        RoomInvitePicker {
            onInvited: message => snackBar.show(message, 2000)
            onFailed: message => snackBar.show(message)
            onClosed: destroy()
        }
    }
    Component {
        id: publishPack
        PublishPackDialog {
            onFailed: message => snackBar.show(message)
            onClosed: destroy()
        }
    }
    // The direct chat a profile asked for, once it is there.
    Connections {
        target: Providers.roomFlows
        function onSucceeded(view, roomId) {
            if (view === forms)
                Providers.router.go(Providers.router.roomLocation(roomId))
        }
        function onFailed(view, message) {
            if (view === forms)
                snackBar.show(message)
        }
    }
    SnackBar {
        id: snackBar
        objectName: "roomFormsSnackBar"
        parent: Overlay.overlay
        z: 100
    }
}
