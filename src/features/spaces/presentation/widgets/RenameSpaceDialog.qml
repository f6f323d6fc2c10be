import QtQuick
import QtQuick.Layouts
import Ostrel

// Renames a space; a blank or unchanged name closes without a change.
AccountDialog {
    id: dialog
    objectName: "renameSpaceDialog"

    property var spaceId

    function openFor(space) {
        spaceId = space.spaceId
        field.text = space.name
        open()
    }

    title: qsTr("Rename Space")
    confirmText: qsTr("Rename")
    onOpened: field.forceActiveFocus()
    onConfirmed: Providers.spaceActions.rename(spaceId, field.text)

    AppTextField {
        id: field
        objectName: "spaceNameField"
        label: qsTr("Space Name")
        onAccepted: dialog.confirm()
        Layout.fillWidth: true
    }
}
