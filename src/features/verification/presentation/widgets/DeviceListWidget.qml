import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The own devices: name, id and trust (a device whose keys failed their
// checks is "Blocked"), a shortened signing key, the protocols and when each
// was last seen. A row copies its whole key; its menu renames the device or
// signs out any other one (the server may ask for the password or single
// sign-on first). The outcome of each comes as the DeviceTrust's message.
ColumnLayout {
    id: list

    property DeviceTrust trust
    readonly property OwnDeviceListModel devices: trust ? trust.devices : null

    spacing: 0

    AppText {
        objectName: "noDeviceKeys"
        visible: !list.devices || list.devices.count === 0
        Layout.fillWidth: true
        Layout.margins: 16
        text: qsTr("No device keys available.")
    }

    Repeater {
        model: list.devices

        ItemDelegate {
            id: row
            objectName: "deviceRow_" + deviceId
            Layout.fillWidth: true
            leftPadding: 16
            rightPadding: 8
            topPadding: 12
            bottomPadding: 12
            Accessible.name: name

            readonly property color trustColor: trust === "Blocked" ? Providers.theme.colors.error
                                              : trust === "Unverified" ? "orange" : "green"

            onClicked: {
                if (ed25519Key.length > 0)
                    list.trust.copySecret(ed25519Key, qsTr("Key fingerprint copied to clipboard"))
            }
            // Reached by Tab: Space or Return copies the key, the menu key
            // opens the row's menu.
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onMenuPressed: menu.popup(menuButton, 0, menuButton.height)

            background: Rectangle {
                color: row.down ? Providers.theme.colors.surfaceContainerHighest
                     : row.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
            }
            FocusRing { inset: 2 }

            contentItem: RowLayout {
                spacing: 16
                AppIcon {
                    Layout.alignment: Qt.AlignTop
                    objectName: "deviceTrustIcon"
                    name: trust === "Blocked" ? "block" : trust === "Unverified" ? "shield" : "verified_user"
                    color: row.trustColor
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    AppText {
                        objectName: "deviceName"
                        Layout.fillWidth: true
                        role: "bodyLarge"
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        text: name
                    }
                    AppText {
                        objectName: "deviceSubtitle"
                        Layout.fillWidth: true
                        role: "bodyMedium"
                        color: Providers.theme.colors.onSurfaceVariant
                        wrapMode: Text.WrapAnywhere
                        text: subtitle
                    }
                }
                ToolButton {
                    id: menuButton
                    objectName: "deviceMenu_" + deviceId
                    Layout.alignment: Qt.AlignTop
                    contentItem: AppIcon { name: "more_vert"; color: Providers.theme.colors.onSurfaceVariant }
                    Accessible.name: qsTr("Device actions")
                    onClicked: menu.popup(menuButton, 0, menuButton.height)

                    Menu {
                        id: menu
                        objectName: "deviceActionsMenu"
                        MenuItem {
                            objectName: "renameDeviceItem"
                            text: qsTr("Rename")
                            onTriggered: renameDialog.ask(deviceId, name)
                        }
                        MenuItem {
                            objectName: "signOutDeviceItem"
                            visible: !isCurrent
                            height: visible ? implicitHeight : 0
                            text: qsTr("Sign out this session")
                            palette.windowText: Providers.theme.colors.error
                            onTriggered: signOutDialog.ask(deviceId, name)
                        }
                    }
                }
            }
        }
    }

    AccountDialog {
        id: renameDialog
        objectName: "renameDeviceDialog"

        property string deviceId
        property string currentName

        function ask(id, name) {
            deviceId = id
            currentName = name
            nameField.text = name
            open()
            nameField.forceActiveFocus()
            nameField.selectAll()
        }

        title: qsTr("Rename device")
        confirmText: qsTr("Save")
        onConfirmed: list.trust.renameDevice(deviceId, currentName, nameField.text)

        AppTextField {
            id: nameField
            objectName: "deviceNameField"
            Layout.fillWidth: true
            label: qsTr("Device name")
            Keys.onReturnPressed: renameDialog.confirm()
            Keys.onEnterPressed: renameDialog.confirm()
        }
    }

    AccountDialog {
        id: signOutDialog
        objectName: "signOutDeviceDialog"

        property string deviceId
        property string deviceName

        function ask(id, name) {
            deviceId = id
            deviceName = name
            open()
        }

        title: qsTr("Sign out session")
        confirmText: qsTr("Sign out")
        danger: true
        onConfirmed: list.trust.signOutDevice(deviceId, deviceName)

        AppText {
            Layout.fillWidth: true
            text: qsTr("Sign out the session \"%1\" (%2)? This will remove it from your account and it will no longer be able to send or receive messages.").arg(signOutDialog.deviceName).arg(signOutDialog.deviceId)
        }
    }

    InteractiveAuthDialogs {
        prompter: list.trust ? list.trust.auth : null
    }
}
