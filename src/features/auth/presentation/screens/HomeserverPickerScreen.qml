import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/login": asks for the homeserver address. The Session and Telegram web
// addresses lead to those networks' sign-in; any other address is checked as
// a Matrix homeserver, and the login screen for it follows. In add-account
// mode ("?addAccount=true") a signed-in user comes here to add an account.
// Opened with a homeserver, the field starts with it; with a user name too
// (signing in again to an account whose session ended), it connects at once
// and the login form starts with that name.
// One error shows at a time: the field's own message hides the last
// operation's failure. A running check can be cancelled; when a typed
// address without a scheme found no server, the plain-http address is
// offered.
Page {
    id: screen
    objectName: "homeserverPickerScreen"

    property bool addAccount: false
    property string homeserver
    property string username
    readonly property AuthNotifier auth: Providers.auth

    function connectToHomeserver() {
        if (!address.validate())
            return
        Providers.signIn.connectHomeserver(screen, address.text, screen.username)
    }

    StackView.onActivated: {
        address.input.forceActiveFocus()
        if (screen.username.length > 0 && address.text === screen.homeserver)
            screen.connectToHomeserver()
    }

    Connections {
        target: Providers.signIn
        function onTelegramUnavailable(view, reason) {
            if (view === screen)
                telegramUnavailable.show(reason)
        }
    }

    TelegramUnavailableDialog { id: telegramUnavailable }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        visible: screen.addAccount
        height: visible ? implicitHeight : 0
        title: qsTr("Add Account")
        leading: BackButton {}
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
                name: "chat"
                size: 80
                color: Providers.theme.colors.primary
                Layout.alignment: Qt.AlignHCenter
            }
            AppText {
                text: "Ostrel"
                font.pixelSize: Math.round(32 * TextScale.factor)
                font.weight: Font.Bold
                color: Providers.theme.colors.primary
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
            AppText {
                role: "bodyLarge"
                text: qsTr("Connect to your Matrix homeserver")
                color: Providers.theme.colors.outline
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
            SignInField {
                id: address
                objectName: "homeserverField"
                text: screen.homeserver
                label: qsTr("Homeserver")
                hint: "matrix.example.org"
                icon: "dns"
                input.inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                input.EnterKey.type: Qt.EnterKeyGo
                validator: function (text) {
                    if (text.trim().length === 0)
                        return qsTr("Please enter a homeserver address")
                    if (!StringX.isValidHomeserver(text.trim()))
                        return qsTr("Invalid homeserver address")
                    return ""
                }
                onAccepted: screen.connectToHomeserver()
                Layout.fillWidth: true
                Layout.topMargin: 48
            }
            AppText {
                objectName: "errorLine"
                visible: screen.auth.failed && address.message.length === 0
                text: screen.auth.errorMessage || qsTr("An error occurred")
                color: Providers.theme.colors.error
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
            TextButton {
                objectName: "plainHttpButton"
                visible: screen.auth.failed && address.message.length === 0 && Providers.signIn.plainHttpAddress.length > 0
                text: qsTr("Try %1 (without TLS)").arg(Providers.signIn.plainHttpAddress)
                onClicked: {
                    address.text = Providers.signIn.plainHttpAddress
                    screen.connectToHomeserver()
                }
                Layout.alignment: Qt.AlignLeft
                Layout.topMargin: 4
            }
            BusyButton {
                objectName: "connectButton"
                text: qsTr("Connect")
                busy: screen.auth.busy
                onClicked: screen.connectToHomeserver()
                Layout.fillWidth: true
                Layout.topMargin: 24
            }
            TextButton {
                objectName: "cancelButton"
                visible: screen.auth.busy
                text: qsTr("Cancel")
                onClicked: Providers.signIn.cancelHomeserverCheck()
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
            }
        }
    }
}
