import QtQuick
import QtQuick.Controls
import Ostrel

// The space rail's menu and dialogs: create, rename, emoji, picture and
// deletion, and its snack bar.
Item {
    id: dialogs

    function openMenu(entry, scenePosition) { spaceMenu.openFor(entry, scenePosition) }
    function openCreate() { createDialog.openFresh() }
    function showSnack(text) { snackBar.show(text) }

    SpaceMenu {
        id: spaceMenu
        onRenameRequested: space => renameDialog.openFor(space)
        onEmojiRequested: space => {
            emojiPicker.spaceId = space.spaceId
            emojiPicker.open()
        }
        onPictureRequested: space => {
            picturePicker.spaceId = space.spaceId
            picturePicker.open()
        }
        onDeleteRequested: space => space.isMatrixSpace ? removeDialog.openFor(space) : deleteDialog.openFor(space)
    }
    CreateSpaceDialog { id: createDialog }
    RenameSpaceDialog { id: renameDialog }
    DeleteSpaceDialog { id: deleteDialog }
    RemoveMatrixSpaceDialog { id: removeDialog }
    EmojiPickerDialog {
        id: emojiPicker
        property var spaceId
        onPicked: emoji => Providers.spaceActions.setEmoji(spaceId, emoji)
    }
    SpacePicturePicker { id: picturePicker }
    SnackBar {
        id: snackBar
        timeout: 2000
        parent: Overlay.overlay
    }
}
