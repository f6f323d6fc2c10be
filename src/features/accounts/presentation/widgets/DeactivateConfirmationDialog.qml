import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The first step of deactivation: the user types their full user id, which
// must match (trimmed, case-sensitive) before "Deactivate" is enabled.
AccountDialog {
    id: dialog
    objectName: "deactivateConfirmationDialog"

    property string userId

    title: qsTr("Deactivate account")
    confirmText: qsTr("Deactivate")
    danger: true
    confirmEnabled: typed.text.trim() === dialog.userId
    onAboutToShow: typed.text = ""
    onOpened: typed.forceActiveFocus()

    AppText {
        text: qsTr("This will permanently and irreversibly deactivate your account. You will not be able to log in again, and your account data will be erased from the server.")
        color: Providers.theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
    AppText {
        role: "bodySmall"
        text: qsTr("Type your full user ID to confirm:")
        Layout.fillWidth: true
        Layout.topMargin: 16
    }
    AppText {
        role: "bodySmall"
        font.family: "monospace"
        font.weight: Font.Bold
        text: dialog.userId
        Layout.fillWidth: true
        Layout.topMargin: 4
    }
    AppTextField {
        id: typed
        objectName: "confirmUserIdField"
        placeholderText: "@user:server.org"
        onAccepted: dialog.confirm()
        Layout.fillWidth: true
        Layout.topMargin: 8
    }
}
