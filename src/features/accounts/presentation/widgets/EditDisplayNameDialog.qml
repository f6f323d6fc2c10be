import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Edits the display name; `saved` carries the trimmed text and the name it
// started from.
AccountDialog {
    id: dialog
    objectName: "editDisplayNameDialog"

    property string current

    signal saved(string name, string current)

    function openWith(name) {
        dialog.current = name
        field.text = name
        dialog.open()
    }

    title: qsTr("Edit display name")
    confirmText: qsTr("Save")
    onOpened: field.forceActiveFocus()
    onConfirmed: dialog.saved(field.text.trim(), dialog.current)

    AppTextField {
        id: field
        objectName: "displayNameField"
        label: qsTr("Display name")
        onAccepted: dialog.confirm()
        Layout.fillWidth: true
    }
}
