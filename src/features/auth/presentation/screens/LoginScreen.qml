import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/login/credentials": signs in to the homeserver the picker accepted, with
// what it offers: one button per single-sign-on identity provider, the user
// name and password form, or both. After a failed login the shared state
// holds no homeserver information, so the screen falls back to the password
// form under the title "Login".
Page {
    id: screen
    objectName: "loginScreen"

    property string homeserverUrl
    property string username
    readonly property AuthNotifier auth: Providers.auth
    readonly property var info: auth.homeserverInfo
    readonly property bool offersPassword: info ? info.supportsPassword : true
    readonly property bool offersSso: info ? info.supportsSso : false
    readonly property var providers: info ? info.ssoProviders : []
    property bool passwordHidden: true

    function signIn() {
        const userOk = username.validate()
        const passwordOk = password.validate()
        if (userOk && passwordOk)
            Providers.signIn.signInWithPassword(screen, screen.homeserverUrl, username.text, password.text)
    }

    // The first field to fill takes the keyboard: the user name (the
    // password when the name is given), else the first single-sign-on button.
    StackView.onActivated: {
        if (screen.offersPassword)
            (username.text.length > 0 ? password : username).input.forceActiveFocus()
        else if (ssoButtons.count > 0)
            ssoButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: screen.info ? screen.info.serverName : qsTr("Login")
        leading: BackButton {}
    }

    Connections {
        target: Providers.signIn
        function onSnackBarRequested(view, message) {
            if (view === screen)
                snackBar.show(message)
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

            Repeater {
                id: ssoButtons
                model: screen.offersSso ? (screen.providers.length > 0 ? screen.providers : [{ id: null, name: "SSO" }]) : []
                delegate: SsoButton {
                    objectName: "ssoButton"
                    text: qsTr("Sign in with ") + (modelData.name || "SSO")
                    enabled: !screen.auth.busy
                    onClicked: Providers.signIn.signInWithSso(screen, screen.homeserverUrl, modelData.id)
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                }
            }
            RowLayout {
                objectName: "orSeparator"
                visible: screen.offersSso && screen.offersPassword
                spacing: 16
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 16

                Rectangle { height: 1; color: Providers.theme.colors.outlineVariant; Layout.fillWidth: true }
                AppText { role: "bodySmall"; text: qsTr("OR"); color: Providers.theme.colors.outline }
                Rectangle { height: 1; color: Providers.theme.colors.outlineVariant; Layout.fillWidth: true }
            }
            ColumnLayout {
                visible: screen.offersPassword
                spacing: 0
                Layout.fillWidth: true

                SignInField {
                    id: username
                    objectName: "usernameField"
                    text: screen.username
                    label: qsTr("Username")
                    hint: "@alice:matrix.example.org"
                    icon: "person"
                    input.inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    input.EnterKey.type: Qt.EnterKeyNext
                    validator: function (text) { return text.trim().length === 0 ? qsTr("Please enter your username") : "" }
                    onAccepted: password.input.forceActiveFocus()
                    Layout.fillWidth: true
                }
                SignInField {
                    id: password
                    objectName: "passwordField"
                    label: qsTr("Password")
                    icon: "lock"
                    echoMode: screen.passwordHidden ? TextInput.Password : TextInput.Normal
                    input.EnterKey.type: Qt.EnterKeyGo
                    validator: function (text) { return text.length === 0 ? qsTr("Please enter your password") : "" }
                    onAccepted: screen.signIn()
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    trailing: ToolButton {
                        objectName: "passwordVisibility"
                        contentItem: AppIcon {
                            name: screen.passwordHidden ? "visibility_off" : "visibility"
                            color: Providers.theme.colors.onSurfaceVariant
                        }
                        onClicked: screen.passwordHidden = !screen.passwordHidden
                    }
                }
                BusyButton {
                    objectName: "signInButton"
                    text: qsTr("Sign In")
                    busy: screen.auth.busy
                    onClicked: screen.signIn()
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
            }
            AppText {
                objectName: "errorLine"
                visible: screen.auth.failed
                text: screen.auth.errorMessage || qsTr("An error occurred")
                color: Providers.theme.colors.error
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.topMargin: 16
            }
        }
    }

    SnackBar {
        id: snackBar
    }
}
