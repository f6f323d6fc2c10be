import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks how a space backed by a Matrix space goes: from the rail only (for
// good), or also left on the server.
SpaceRemovalDialog {
    id: dialog
    objectName: "removeMatrixSpaceDialog"

    title: qsTr("Remove Space")
    confirmText: qsTr("Leave on server")
    onConfirmed: run(() => Providers.spaceActions.leaveOnServer(spaceId))

    AppText {
        text: qsTr("\"%1\" is backed by a server-side space. Remove it from the sidebar, or also leave on the server?").arg(dialog.spaceName)
        color: Providers.theme.colors.onSurfaceVariant
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    TextButton {
        objectName: "removeFromSidebar"
        text: qsTr("Remove from sidebar")
        enabled: !dialog.busy
        onClicked: dialog.run(() => Providers.spaceActions.removeFromSidebar(dialog.spaceId))
        Layout.alignment: Qt.AlignRight
        Layout.topMargin: 8
    }
}
