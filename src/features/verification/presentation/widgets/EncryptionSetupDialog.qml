import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The encryption set-up dialog over an EncryptionSetupFlow: what the server
// holds is checked first; existing keys are unlocked with the recovery key
// or passphrase (or, from "Reset Keys", replaced); a fresh account is set up
// at once. The password or single sign-on step shows when the server asks;
// the new recovery key shows once, with "Copy". A tap outside never closes
// it; "Cancel" does while nothing is being written. A set-up that ends after
// the dialog was closed (it stalled, and "Close" was pressed) opens it again
// with its recovery key.
Dialog {
    id: dialog
    objectName: "encryptionSetupDialog"

    property EncryptionSetupFlow flow
    // Set by beginReset(): existing keys are replaced without asking again.
    property bool resetting: false
    readonly property int step: flow ? flow.step : EncryptionSetupFlow.Idle
    readonly property string authStage: flow ? flow.auth.stage : ""
    readonly property string authError: flow ? flow.auth.error : ""
    readonly property bool authSending: flow ? flow.auth.sending : false

    // Closed after the set-up or unlocking succeeded.
    signal finished()

    function begin() {
        resetting = false
        open()
        flow.start()
    }
    function beginReset() {
        resetting = true
        open()
        flow.start()
    }
    function progressText(progress) {
        switch (progress) {
        case EncryptionSetupFlow.SecurityKey: return qsTr("Creating security key...")
        case EncryptionSetupFlow.CrossSigning: return qsTr("Setting up cross-signing...")
        case EncryptionSetupFlow.KeyBackup: return qsTr("Setting up key backup...")
        case EncryptionSetupFlow.Authenticating: return qsTr("Waiting for authentication...")
        default: return qsTr("Setting up encryption...")
        }
    }
    function finish(succeeded) {
        unlockField.text = ""
        passwordField.text = ""
        flow.close()
        close()
        if (succeeded)
            finished()
    }

    // The reset starts once this change has been told everywhere: it
    // changes the step again.
    onStepChanged: {
        if (step === EncryptionSetupFlow.Existing && resetting && !flow.busy)
            Qt.callLater(flow.reset)
        else if (step === EncryptionSetupFlow.Done && !visible)
            open()
    }
    onAuthErrorChanged: {
        if (authError !== "" && authStage === "password") {
            passwordField.forceActiveFocus()
            passwordField.selectAll()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 480)
    modal: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.NoAutoClose
    padding: 24
    topPadding: 8

    background: Rectangle {
        radius: 28
        color: Providers.theme.colors.surfaceContainerHigh
    }

    header: AppText {
        objectName: "encryptionSetupTitle"
        role: "headlineSmall"
        padding: 24
        bottomPadding: 8
        wrapMode: Text.Wrap
        text: dialog.step === EncryptionSetupFlow.Failed ? qsTr("Setup Failed")
            : dialog.step === EncryptionSetupFlow.Done ? qsTr("Encryption Set Up")
            : dialog.authStage === "password" ? qsTr("Authentication Required")
            : dialog.authStage === "sso" ? qsTr("SSO Authentication")
            : dialog.step === EncryptionSetupFlow.Existing && !dialog.resetting ? qsTr("Unlock Your Keys")
            : qsTr("Setting Up Encryption")
    }

    contentItem: ColumnLayout {
        spacing: 0

        // Checking or working: a spinner over what happens.
        ColumnLayout {
            visible: (dialog.step === EncryptionSetupFlow.Checking || dialog.step === EncryptionSetupFlow.Working)
                     && dialog.authStage === ""
            Layout.fillWidth: true
            spacing: 16
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            AppText {
                objectName: "encryptionSetupProgress"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: dialog.step === EncryptionSetupFlow.Checking ? qsTr("Checking your encryption keys...")
                                                                  : dialog.progressText(dialog.flow.progress)
            }
        }

        // The server asks for the password.
        ColumnLayout {
            visible: dialog.authStage === "password"
            Layout.fillWidth: true
            spacing: 16
            AppText { Layout.fillWidth: true; text: qsTr("Enter your password to set up encryption.") }
            AppTextField {
                id: passwordField
                objectName: "setupPasswordField"
                Layout.fillWidth: true
                label: qsTr("Password")
                echoMode: TextInput.Password
                passwordCharacter: "•"
                enabled: !dialog.authSending
                onVisibleChanged: if (visible) { text = ""; forceActiveFocus() }
                Keys.onReturnPressed: dialog.flow.auth.submitPassword(text)
                Keys.onEnterPressed: dialog.flow.auth.submitPassword(text)
            }
            // A refused password is asked for again, the typed one kept.
            AppText {
                objectName: "setupPasswordError"
                Layout.fillWidth: true
                visible: text.length > 0
                role: "bodySmall"
                color: Providers.theme.colors.error
                text: dialog.authError
            }
        }

        // Single sign-on in the browser.
        ColumnLayout {
            visible: dialog.authStage === "sso"
            Layout.fillWidth: true
            spacing: 16
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            AppText {
                Layout.fillWidth: true
                text: qsTr("Complete sign-in in your browser, then tap \"Done\".")
            }
        }

        // Keys exist: open them rather than replace them.
        ColumnLayout {
            visible: dialog.step === EncryptionSetupFlow.Existing && !dialog.resetting
            Layout.fillWidth: true
            spacing: 8
            AppText {
                Layout.fillWidth: true
                text: qsTr("Encryption is already set up for your account. Enter your recovery key or passphrase to unlock your keys and verify this session.")
            }
            AppTextField {
                id: unlockField
                objectName: "setupUnlockField"
                Layout.fillWidth: true
                Layout.topMargin: 8
                label: qsTr("Recovery key or passphrase")
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                enabled: !dialog.flow.busy
                onVisibleChanged: if (visible) forceActiveFocus()
                Keys.onReturnPressed: dialog.flow.unlock(text)
                Keys.onEnterPressed: dialog.flow.unlock(text)
            }
            AppText {
                objectName: "setupUnlockError"
                Layout.fillWidth: true
                visible: text.length > 0
                role: "bodySmall"
                color: Providers.theme.colors.error
                text: dialog.step === EncryptionSetupFlow.Existing ? dialog.flow.error : ""
            }
            AppText {
                Layout.fillWidth: true
                role: "bodySmall"
                text: qsTr("Lost them? \"Reset Keys\" on the verification screen makes new ones, and the old encrypted history is lost.")
            }
        }

        // The outcome.
        ColumnLayout {
            visible: dialog.step === EncryptionSetupFlow.Done
            Layout.fillWidth: true
            spacing: 8
            AppIcon { name: "verified_user"; size: 48; color: "green" }
            AppText {
                objectName: "setupSummary"
                Layout.fillWidth: true
                Layout.topMargin: 8
                text: dialog.flow ? dialog.flow.summary : ""
            }
            AppText {
                visible: keyText.text.length > 0
                Layout.topMargin: 8
                font.bold: true
                text: qsTr("Save your recovery key:")
            }
            Rectangle {
                visible: keyText.text.length > 0
                Layout.fillWidth: true
                implicitHeight: keyText.implicitHeight + 24
                radius: 8
                color: Providers.theme.colors.surfaceContainerHighest
                TextEdit {
                    id: keyText
                    objectName: "setupRecoveryKey"
                    anchors.fill: parent
                    anchors.margins: 12
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: 13
                    color: Providers.theme.colors.onSurface
                    text: dialog.flow ? dialog.flow.recoveryKey : ""
                }
            }
            TextButton {
                objectName: "setupCopyButton"
                visible: keyText.text.length > 0
                text: qsTr("Copy")
                onClicked: {
                    dialog.flow.copyRecoveryKey()
                    copiedBar.show(qsTr("Recovery key copied"))
                }
            }
            AppText {
                visible: keyText.text.length > 0
                Layout.fillWidth: true
                role: "bodySmall"
                text: qsTr("You need this key to recover encrypted messages if you lose access to all your sessions.")
            }
        }

        AppText {
            objectName: "setupError"
            visible: dialog.step === EncryptionSetupFlow.Failed
            Layout.fillWidth: true
            text: dialog.flow ? dialog.flow.error : ""
        }
    }

    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "setupCancelButton"
            Layout.bottomMargin: 16
            visible: dialog.step === EncryptionSetupFlow.Checking || dialog.step === EncryptionSetupFlow.Existing
                     || dialog.authStage !== ""
            enabled: !(dialog.flow && dialog.flow.busy) && !dialog.authSending
            text: qsTr("Cancel")
            onClicked: dialog.finish(false)
        }
        BusyButton {
            objectName: "setupConfirmButton"
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            implicitHeight: 40
            visible: text.length > 0
            busy: (dialog.step === EncryptionSetupFlow.Existing && dialog.flow.busy) || dialog.authSending
            text: dialog.step === EncryptionSetupFlow.Failed ? qsTr("Close")
                : dialog.step === EncryptionSetupFlow.Done ? qsTr("Done")
                : dialog.authStage === "password" ? qsTr("Confirm")
                : dialog.authStage === "sso" ? qsTr("Done")
                : dialog.step === EncryptionSetupFlow.Existing && !dialog.resetting ? qsTr("Unlock")
                : ""
            onClicked: {
                if (dialog.step === EncryptionSetupFlow.Failed)
                    dialog.finish(false)
                else if (dialog.step === EncryptionSetupFlow.Done)
                    dialog.finish(true)
                else if (dialog.authStage === "password")
                    dialog.flow.auth.submitPassword(passwordField.text)
                else if (dialog.authStage === "sso")
                    dialog.flow.auth.confirmSso()
                else if (dialog.step === EncryptionSetupFlow.Existing && !dialog.resetting)
                    dialog.flow.unlock(unlockField.text)
            }
        }
    }

    SnackBar {
        id: copiedBar
        objectName: "setupCopiedSnackBar"
        parent: Overlay.overlay
    }
}
