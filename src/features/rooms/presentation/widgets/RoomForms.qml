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

    function openCreateRoom() { return reporting(show("CreateRoomForm.qml", {})) }
    function openJoinRoom() { return reporting(show("RoomAddressForm.qml", { kind: "join" })) }
    function openNewDirectMessage() { return reporting(show("RoomAddressForm.qml", { kind: "directMessage" })) }
    function openRoomInfo(roomId) {
        const sheet = show("RoomInfoSheet.qml", { roomId: roomId })
        sheet.message.connect(text => snackBar.show(text))
        return sheet
    }
    function openRoomPicker(spaceId) { return show("../../../spaces/presentation/widgets/RoomPickerSheet.qml", { spaceId: spaceId }) }
    function openUserProfile(userId) {
        const sheet = show("../../../profile/presentation/widgets/UserProfileSheet.qml", { userId: userId })
        sheet.messageAsked.connect(userId => Providers.roomFlows.messageUser(forms, userId))
        sheet.inviteAsked.connect(userId => forms.openRoomInvitePicker(userId))
        return sheet
    }
    function openRoomInvitePicker(userId) {
        const picker = reporting(show("../../../profile/presentation/widgets/RoomInvitePicker.qml", { userId: userId }))
        picker.invited.connect(message => snackBar.show(message, 2000))
        return picker
    }
    function openPublishPack(roomId) { return reporting(show("../../../emoji/presentation/widgets/PublishPackDialog.qml", { roomId: roomId })) }

    // Each form's file is read the first time it is opened.
    function show(file, properties) {
        const popup = Qt.createComponent(Qt.resolvedUrl(file)).createObject(forms, properties)
        popup.closed.connect(() => popup.destroy())
        popup.open()
        return popup
    }
    function reporting(popup) {
        popup.failed.connect(message => snackBar.show(message))
        return popup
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
