import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The dialogs of the server's authentication for a request: the password,
// or single sign-on completed in the browser. Cancelling either cancels the
// request.
Item {
    id: dialogs

    property InteractiveAuthPrompter prompter
    readonly property string stage: prompter ? prompter.stage : ""

    onStageChanged: {
        if (stage === "password") {
            passwordField.text = ""
            passwordDialog.open()
            passwordField.forceActiveFocus()
        } else if (stage === "sso") {
            ssoDialog.open()
        }
    }

    AccountDialog {
        id: passwordDialog
        objectName: "authPasswordDialog"
        title: qsTr("Enter password")
        confirmText: qsTr("Confirm")
        danger: true
        onConfirmed: {
            const password = passwordField.text
            passwordField.text = ""
            dialogs.prompter.submitPassword(password)
        }
        // Closed without "Confirm" (which answers first): cancelled.
        onClosed: Qt.callLater(() => { if (dialogs.stage === "password") dialogs.prompter.cancel() })

        AppTextField {
            id: passwordField
            objectName: "authPasswordField"
            Layout.fillWidth: true
            label: qsTr("Password")
            echoMode: TextInput.Password
            passwordCharacter: "•"
            Keys.onReturnPressed: passwordDialog.confirm()
            Keys.onEnterPressed: passwordDialog.confirm()
        }
    }

    AccountDialog {
        id: ssoDialog
        objectName: "authSsoDialog"
        title: qsTr("SSO Authentication")
        confirmText: qsTr("Done")
        closePolicy: Popup.CloseOnEscape
        onConfirmed: dialogs.prompter.confirmSso()
        onClosed: Qt.callLater(() => { if (dialogs.stage === "sso") dialogs.prompter.cancel() })

        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: ssoDialog.visible }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: qsTr("Complete the sign-in in your browser, then tap \"Done\" below.")
        }
    }
}
