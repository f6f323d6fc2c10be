import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks before a local space is deleted.
SpaceRemovalDialog {
    id: dialog
    objectName: "deleteSpaceDialog"

    title: qsTr("Delete Space")
    confirmText: qsTr("Delete")
    onConfirmed: run(() => Providers.spaceActions.deleteSpace(spaceId))

    AppText {
        text: qsTr("Delete \"%1\"?").arg(dialog.spaceName)
        color: Providers.theme.colors.onSurfaceVariant
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
