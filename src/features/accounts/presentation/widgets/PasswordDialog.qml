import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Asks for the account's password; `entered` carries it.
AccountDialog {
    id: dialog
    objectName: "passwordDialog"

    signal entered(string password)

    title: qsTr("Enter password")
    confirmText: qsTr("Confirm")
    danger: true
    onAboutToShow: password.text = ""
    onOpened: password.forceActiveFocus()
    onConfirmed: dialog.entered(password.text)

    AppTextField {
        id: password
        objectName: "deactivatePasswordField"
        label: qsTr("Password")
        echoMode: TextInput.Password
        passwordCharacter: "•"
        onAccepted: dialog.confirm()
        Layout.fillWidth: true
    }
}
