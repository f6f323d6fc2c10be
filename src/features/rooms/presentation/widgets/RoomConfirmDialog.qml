import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Asks before a destructive room action: a title, a question and "Cancel"
// beside the action. Only the action runs `onConfirm`; closing the dialog
// any other way counts as "Cancel".
AccountDialog {
    id: dialog
    objectName: "confirmDialog"

    property string text
    property var onConfirm: null

    function ask(title, text, action, danger, confirm) {
        dialog.title = title
        dialog.text = text
        dialog.confirmText = action
        dialog.danger = danger
        dialog.onConfirm = confirm
        dialog.open()
    }

    onConfirmed: if (onConfirm) onConfirm()

    AppText {
        text: dialog.text
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
