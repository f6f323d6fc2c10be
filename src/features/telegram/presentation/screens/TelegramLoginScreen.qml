import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/login/telegram": signs a Telegram account in with its phone number, the
// code Telegram sends, and the two-step password when the account has one.
// The state lives in Providers.telegramLogin; leaving the screen ends its
// temporary TDLib client.
Page {
    id: screen
    objectName: "telegramLoginScreen"

    readonly property TelegramLoginNotifier login: Providers.telegramLogin

    function submit() {
        if (screen.login.busy)
            return
        if (screen.login.step === "phone")
            screen.login.submitPhoneNumber(phone.text)
        else if (screen.login.step === "code")
            screen.login.submitCode(code.text)
        else if (screen.login.step === "password")
            screen.login.submitPassword(password.text)
    }

    Component.onCompleted: screen.login.begin()
    Component.onDestruction: screen.login.leave()

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        leading: ToolButton {
            objectName: "backButton"
            contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
            onClicked: {
                screen.login.leave()
                // Back to the picker, in the mode it was opened in.
                Providers.router.back()
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 64, 400)
            anchors.centerIn: parent
            spacing: 0

            AppIcon {
                name: "send"
                size: 64
                color: Providers.theme.colors.primary
                Layout.alignment: Qt.AlignHCenter
            }
            AppText {
                text: qsTr("Telegram Login")
                role: "headlineSmall"
                font.weight: Font.Bold
                color: Providers.theme.colors.primary
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
            AppText {
                role: "bodyMedium"
                text: qsTr("Sign in to your Telegram account")
                color: Providers.theme.colors.outline
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
            AppText {
                objectName: "telegramLoginError"
                visible: screen.login.error.length > 0
                text: screen.login.error
                color: Providers.theme.colors.error
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 16
            }

            ColumnLayout {
                objectName: "phoneStep"
                visible: screen.login.step === "phone"
                spacing: 0
                Layout.fillWidth: true
                Layout.topMargin: 32

                SignInField {
                    id: phone
                    objectName: "phoneField"
                    label: qsTr("Phone number")
                    hint: "+1234567890"
                    icon: "phone"
                    input.inputMethodHints: Qt.ImhDialableCharactersOnly
                    input.focus: parent.visible
                    onAccepted: screen.submit()
                    Layout.fillWidth: true
                }
                AppText {
                    role: "bodySmall"
                    text: qsTr("A verification code will be sent to your Telegram app.")
                    color: Providers.theme.colors.onSurfaceVariant
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
                BusyButton {
                    objectName: "nextButton"
                    text: qsTr("Next")
                    busy: screen.login.busy
                    onClicked: screen.submit()
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
            }

            ColumnLayout {
                objectName: "codeStep"
                visible: screen.login.step === "code"
                spacing: 0
                Layout.fillWidth: true
                Layout.topMargin: 32

                AppText {
                    role: "bodyMedium"
                    text: qsTr("A verification code was sent to your Telegram app.")
                    Layout.fillWidth: true
                }
                AppText {
                    role: "bodySmall"
                    text: qsTr("Check your Telegram messages for a code from the Telegram service account.")
                    color: Providers.theme.colors.onSurfaceVariant
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 16
                }
                SignInField {
                    id: code
                    objectName: "codeField"
                    label: qsTr("Verification code")
                    icon: "lock"
                    input.inputMethodHints: Qt.ImhDigitsOnly
                    input.focus: parent.visible
                    onAccepted: screen.submit()
                    Layout.fillWidth: true
                }
                BusyButton {
                    objectName: "verifyButton"
                    text: qsTr("Verify")
                    busy: screen.login.busy
                    onClicked: screen.submit()
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
            }

            ColumnLayout {
                objectName: "passwordStep"
                visible: screen.login.step === "password"
                spacing: 0
                Layout.fillWidth: true
                Layout.topMargin: 32

                AppText {
                    role: "bodyMedium"
                    text: qsTr("Your account has two-factor authentication enabled")
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                }
                SignInField {
                    id: password
                    objectName: "telegramPasswordField"
                    label: qsTr("Password")
                    icon: "password"
                    echoMode: TextInput.Password
                    input.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    input.focus: parent.visible
                    onAccepted: screen.submit()
                    Layout.fillWidth: true
                }
                BusyButton {
                    objectName: "submitButton"
                    text: qsTr("Submit")
                    busy: screen.login.busy
                    onClicked: screen.submit()
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
            }

            BusyIndicator {
                objectName: "telegramLoginProgress"
                visible: screen.login.step === "progress"
                running: visible
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 32
            }
        }
    }
}
