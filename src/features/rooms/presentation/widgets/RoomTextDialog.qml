import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One text field in a dialog: "Save" (or `confirmText`) hands its text, not
// trimmed, to `onEntered`; Enter does the same, and with `multiLine`
// Shift+Enter begins a new line of the labelled text area.
AccountDialog {
    id: dialog
    objectName: "textEntryDialog"

    property bool multiLine: false
    property var onEntered: null

    function ask(title, label, text, action, multiLine, entered, cursor) {
        dialog.title = title
        dialog.confirmText = action
        dialog.multiLine = multiLine
        dialog.onEntered = entered
        singleField.label = label
        singleField.text = multiLine ? "" : text
        multiField.text = multiLine ? text : ""
        multiLabel.text = label
        dialog.open()
        if (!multiLine && cursor !== undefined)
            singleField.cursorPosition = cursor
    }

    function enterIn(event) {
        if (event.modifiers & Qt.ShiftModifier)
            event.accepted = false
        else
            dialog.confirm()
    }

    onOpened: (multiLine ? multiField : singleField).forceActiveFocus()
    onConfirmed: if (onEntered) onEntered(multiLine ? multiField.text : singleField.text)

    AppTextField {
        id: singleField
        objectName: "entryField"
        visible: !dialog.multiLine
        onAccepted: dialog.confirm()
        Layout.fillWidth: true
    }
    AppText {
        id: multiLabel
        objectName: "entryAreaLabel"
        visible: dialog.multiLine
        role: "bodySmall"
        color: Providers.theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
    ScrollView {
        visible: dialog.multiLine
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(multiField.implicitHeight, 4 * 24 + 24)

        TextArea {
            id: multiField
            objectName: "entryArea"
            wrapMode: TextEdit.Wrap
            Accessible.name: multiLabel.text
            Keys.onReturnPressed: event => dialog.enterIn(event)
            Keys.onEnterPressed: event => dialog.enterIn(event)
        }
    }
}
