import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/login": asks for the homeserver address. The Session and Telegram web
// addresses lead to those networks' sign-in; any other address is checked as
// a Matrix homeserver, and the login screen for it follows. In add-account
// mode ("?addAccount=true") a signed-in user comes here to add an account.
Page {
    id: screen
    objectName: "homeserverPickerScreen"

    property bool addAccount: false
    readonly property AuthNotifier auth: Providers.auth

    function connectToHomeserver() {
        if (!address.validate())
            return
        Providers.signIn.connectHomeserver(screen, address.text)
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
        leading: ToolButton {
            objectName: "backButton"
            contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
            onClicked: Providers.router.go("/rooms")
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
                name: "chat"
                size: 80
                color: Providers.theme.colors.primary
                Layout.alignment: Qt.AlignHCenter
            }
            AppText {
                text: "Ostrel"
                font.pixelSize: Math.round(32 * Providers.theme.fontScale)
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
                visible: screen.auth.failed
                text: screen.auth.errorMessage || qsTr("An error occurred")
                color: Providers.theme.colors.error
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
            BusyButton {
                objectName: "connectButton"
                text: qsTr("Connect")
                busy: screen.auth.busy
                onClicked: screen.connectToHomeserver()
                Layout.fillWidth: true
                Layout.topMargin: 24
            }
        }
    }
}
