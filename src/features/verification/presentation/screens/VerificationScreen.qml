import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/settings/verification": where this session stands, setting encryption
// up or resetting its keys, verifying this session, the way to the recovery
// key, and the own devices.
Page {
    id: screen
    objectName: "verificationScreen"

    readonly property bool verified: Providers.sessionVerified
    readonly property bool setUp: Providers.crossSigningBootstrapped
    readonly property DeviceTrust trust: Providers.deviceTrust

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Encryption & Verification")
        leading: BackButton {}
    }

    function openSetup() {
        ApplicationWindow.window.encryptionSetup.begin()
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0

            AppCard {
                objectName: "verificationStatusCard"
                Layout.fillWidth: true
                Layout.margins: 16

                RowLayout {
                    anchors.fill: parent
                    spacing: 16

                    AppIcon {
                        size: 40
                        name: screen.verified ? "verified_user" : screen.setUp ? "shield" : "lock_open"
                        color: screen.verified ? "green" : screen.setUp ? "orange" : "grey"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4

                        AppText {
                            objectName: "verificationStatusTitle"
                            Layout.fillWidth: true
                            role: "titleMedium"
                            text: screen.verified ? qsTr("Session Verified")
                                : screen.setUp ? qsTr("Session Not Verified") : qsTr("Encryption Not Set Up")
                        }
                        AppText {
                            Layout.fillWidth: true
                            role: "bodySmall"
                            text: screen.verified ? qsTr("This device is verified and can access encrypted messages.")
                                : screen.setUp ? qsTr("Verify this device with one of your authorized devices to access encrypted messages. If you no longer have an authorized device, you will need to reset your keys (message history will be lost).")
                                : qsTr("Set up cross-signing to verify devices and secure your messages.")
                        }
                    }
                }
            }

            BusyButton {
                objectName: "startVerificationButton"
                visible: !screen.verified && screen.setUp
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: qsTr("Start Verification")
                onClicked: Providers.verification.startOutgoingVerification()
            }
            OutlinedAction {
                objectName: "useRecoveryKeyButton"
                visible: !screen.verified && screen.setUp
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                iconName: "key"
                text: qsTr("Verify with Recovery Key")
                onClicked: screen.openSetup()
            }
            OutlinedAction {
                objectName: "resetKeysButton"
                visible: !screen.verified && screen.setUp
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                iconName: "delete_forever"
                text: qsTr("Reset Keys")
                danger: true
                onClicked: resetDialog.open()
            }
            BusyButton {
                objectName: "setUpEncryptionButton"
                visible: !screen.verified && !screen.setUp
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: qsTr("Set Up Encryption")
                onClicked: screen.openSetup()
            }

            AppCard {
                visible: screen.setUp
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
                padding: 0

                ListTile {
                    objectName: "recoveryKeyRow"
                    focusPolicy: Qt.StrongFocus
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    anchors.left: parent.left
                    anchors.right: parent.right
                    title: qsTr("Recovery Key")
                    subtitle: qsTr("View or verify your recovery key for encrypted message backup")
                    leading: AppIcon { name: "key"; color: Providers.theme.colors.primary }
                    trailing: AppIcon { name: "chevron_right"; color: Providers.theme.colors.onSurfaceVariant }
                    onClicked: Providers.router.pushNamed("recoveryKey")
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.topMargin: 16
                implicitHeight: 1
                color: Providers.theme.colors.outlineVariant
            }
            AppText {
                Layout.fillWidth: true
                Layout.margins: 16
                Layout.bottomMargin: 8
                role: "titleSmall"
                color: Providers.theme.colors.primary
                text: qsTr("Your Devices")
            }
            DeviceListWidget {
                Layout.fillWidth: true
                trust: screen.trust
            }
        }
    }

    AccountDialog {
        id: resetDialog
        objectName: "resetKeysDialog"
        title: qsTr("Reset Encryption Keys?")
        confirmText: qsTr("Reset Keys")
        danger: true
        onConfirmed: ApplicationWindow.window.encryptionSetup.beginReset()

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "warning"
            size: 48
            color: Providers.theme.colors.error
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 16
            text: qsTr("This will create new encryption keys and you will permanently lose access to all previous encrypted message history.\n\nOnly do this if you no longer have access to any authorized device or your recovery key.")
        }
    }

    Connections {
        target: screen.trust
        // The recovery key screen above this one shows its own.
        function onMessage(text) { if (screen.visible) snackBar.show(text) }
    }

    SnackBar { id: snackBar; objectName: "verificationSnackBar" }

    component OutlinedAction: Button {
        id: action
        property string iconName
        property bool danger: false
        readonly property color tint: danger ? Providers.theme.colors.error : Providers.theme.colors.primary
        implicitHeight: 48
        flat: true
        background: Rectangle {
            radius: 24
            color: action.hovered ? Qt.rgba(action.tint.r, action.tint.g, action.tint.b, 0.08) : "transparent"
            border.width: action.activeFocus ? 2 : 1
            border.color: action.activeFocus ? action.tint : Providers.theme.colors.outline
        }
        contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight
            Row {
                id: label
                anchors.centerIn: parent
                spacing: 8
                AppIcon { name: action.iconName; size: 18; color: action.tint; anchors.verticalCenter: parent.verticalCenter }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: action.text
                    color: action.tint
                    role: "labelLarge"
                    wrapMode: Text.NoWrap
                }
            }
        }
    }
}
