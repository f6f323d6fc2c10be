import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks before a local space is deleted.
AccountDialog {
    id: dialog
    objectName: "deleteSpaceDialog"

    property var spaceId
    property string spaceName

    function openFor(space) {
        spaceId = space.spaceId
        spaceName = space.name
        open()
    }

    title: qsTr("Delete Space")
    confirmText: qsTr("Delete")
    danger: true
    onConfirmed: Providers.spaceActions.deleteSpace(spaceId)

    AppText {
        text: qsTr("Delete \"%1\"?").arg(dialog.spaceName)
        color: Providers.theme.colors.onSurfaceVariant
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
