import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks before a Session identity is signed out: the network keeps no
// password, so its recovery phrase is the only way back to it.
AccountDialog {
    id: dialog
    objectName: "signOutSessionDialog"

    property string userId

    title: qsTr("Sign out")
    confirmText: qsTr("Sign out")
    danger: true

    AppText {
        text: qsTr("Your recovery phrase is the only way back to this Session identity: without it, it is lost for good. Make sure you have saved it before you sign out.") + "\n\n"
            + qsTr("Your conversations stay on this device and come back when you restore this identity.")
        wrapMode: Text.Wrap
        color: Providers.theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
}
