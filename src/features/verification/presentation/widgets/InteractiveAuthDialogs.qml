import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The dialogs of the server's authentication for a request: the password,
// or single sign-on completed in the browser. Each stays open while its
// answer is sent; a refused one is asked again with the reason, the typed
// password kept for another try. Cancelling either cancels the request.
Item {
    id: dialogs

    property InteractiveAuthPrompter prompter
    readonly property string stage: prompter ? prompter.stage : ""
    readonly property string error: prompter ? prompter.error : ""

    onStageChanged: {
        if (stage === "password") {
            passwordField.text = ""
            passwordDialog.open()
            passwordField.forceActiveFocus()
        } else if (stage === "sso") {
            ssoDialog.open()
        } else {
            passwordDialog.close()
            ssoDialog.close()
        }
    }
    onErrorChanged: {
        if (error !== "" && stage === "password") {
            passwordField.forceActiveFocus()
            passwordField.selectAll()
        }
    }

    AccountDialog {
        id: passwordDialog
        objectName: "authPasswordDialog"
        title: qsTr("Enter password")
        confirmText: qsTr("Confirm")
        danger: true
        closesOnConfirm: false
        busy: dialogs.prompter ? dialogs.prompter.sending : false
        onConfirmed: dialogs.prompter.submitPassword(passwordField.text)
        // Closed without an answer: cancelled.
        onClosed: {
            passwordField.text = ""
            Qt.callLater(() => { if (dialogs.stage === "password") dialogs.prompter.cancel() })
        }

        AppTextField {
            id: passwordField
            objectName: "authPasswordField"
            Layout.fillWidth: true
            label: qsTr("Password")
            echoMode: TextInput.Password
            passwordCharacter: "•"
            enabled: !passwordDialog.busy
            Keys.onReturnPressed: passwordDialog.confirm()
            Keys.onEnterPressed: passwordDialog.confirm()
        }
        RefusalText { objectName: "authPasswordError"; text: dialogs.error }
    }

    AccountDialog {
        id: ssoDialog
        objectName: "authSsoDialog"
        title: qsTr("SSO Authentication")
        confirmText: qsTr("Done")
        closePolicy: Popup.CloseOnEscape
        closesOnConfirm: false
        busy: dialogs.prompter ? dialogs.prompter.sending : false
        onConfirmed: dialogs.prompter.confirmSso()
        onClosed: Qt.callLater(() => { if (dialogs.stage === "sso") dialogs.prompter.cancel() })

        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: ssoDialog.visible }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: qsTr("Complete the sign-in in your browser, then tap \"Done\" below.")
        }
        RefusalText { objectName: "authSsoError"; text: dialogs.error }
    }

    // Why the server refused the last answer.
    component RefusalText: AppText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        visible: text.length > 0
        role: "bodySmall"
        color: Providers.theme.colors.error
    }
}
