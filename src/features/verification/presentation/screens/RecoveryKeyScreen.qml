import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/settings/recovery-key": checks that the user holds the right recovery
// key (or passphrase) by opening secret storage with it, then shows it for
// copying. Nothing is stored or sent; the key lives only in this screen.
Page {
    id: screen
    objectName: "recoveryKeyScreen"

    readonly property DeviceTrust trust: Providers.deviceTrust
    property string unlockedKey: ""
    property bool showKey: false
    property string tried: ""

    function tryKey() {
        const text = keyField.text.trim()
        if (text.length === 0)
            return
        screen.tried = text
        screen.trust.checkRecoveryKey(text)
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Recovery Key")
        leading: BackButton {}
    }

    Connections {
        target: screen.trust
        function onRecoveryKeyChecked(opened) {
            if (opened) {
                screen.unlockedKey = screen.tried
                screen.showKey = true
                keyField.text = ""
            }
            screen.tried = ""
        }
        function onMessage(text) { if (screen.visible) snackBar.show(text) }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 0

            AppCard {
                Layout.fillWidth: true
                RowLayout {
                    anchors.fill: parent
                    spacing: 16
                    AppIcon { name: "key"; size: 32; color: Providers.theme.colors.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        AppText { role: "titleMedium"; text: qsTr("Recovery Key") }
                        AppText {
                            Layout.fillWidth: true
                            role: "bodySmall"
                            text: qsTr("Your recovery key lets you access encrypted message history if you lose all your devices. Keep it somewhere safe.")
                        }
                    }
                }
            }

            ColumnLayout {
                visible: screen.unlockedKey.length === 0
                Layout.fillWidth: true
                Layout.topMargin: 24
                spacing: 0

                AppText { role: "titleSmall"; text: qsTr("Enter your recovery key to verify access") }
                AppText {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    role: "bodySmall"
                    text: qsTr("This confirms you have the correct key saved. Your key is never sent to the server.")
                }
                AppTextField {
                    id: keyField
                    objectName: "recoveryKeyField"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    label: qsTr("Recovery Key")
                    placeholderText: floated && text.length === 0 ? qsTr("Enter your recovery key or passphrase") : ""
                    leadingIcon: "key"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                    enabled: !screen.trust.checkingKey
                    Keys.onReturnPressed: screen.tryKey()
                    Keys.onEnterPressed: screen.tryKey()
                    Component.onCompleted: forceActiveFocus()
                }
                BusyButton {
                    objectName: "verifyKeyButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    busy: screen.trust.checkingKey
                    text: qsTr("Verify Key")
                    onClicked: screen.tryKey()
                }
            }

            Rectangle {
                visible: screen.unlockedKey.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 24
                implicitHeight: verified.implicitHeight + 32
                radius: 12
                color: Providers.theme.colors.surfaceContainerHighest

                ColumnLayout {
                    id: verified
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12

                    RowLayout {
                        spacing: 8
                        AppIcon { name: "verified_user"; size: 16; color: "green" }
                        AppText { objectName: "recoveryKeyVerified"; role: "labelMedium"; color: "green"; text: qsTr("Recovery key verified") }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: shownKey.implicitHeight + 24
                        radius: 8
                        color: Providers.theme.colors.surface
                        border.width: 1
                        border.color: Providers.theme.colors.outlineVariant
                        TextEdit {
                            id: shownKey
                            objectName: "shownRecoveryKey"
                            anchors.fill: parent
                            anchors.margins: 12
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: "monospace"
                            font.letterSpacing: 1.2
                            font.pixelSize: Math.round(14 * TextScale.factor)
                            color: Providers.theme.colors.onSurface
                            text: screen.showKey ? screen.unlockedKey : "•".repeat(24)
                        }
                    }
                    RowLayout {
                        spacing: 8
                        ToolButton {
                            id: toggleKeyButton
                            objectName: "toggleKeyButton"
                            contentItem: AppIcon {
                                name: screen.showKey ? "visibility_off" : "visibility"
                                color: Providers.theme.colors.onSurfaceVariant
                            }
                            TipHold { id: toggleKeyTip; button: toggleKeyButton }
                            ToolTip.visible: toggleKeyTip.shown
                            ToolTip.text: screen.showKey ? qsTr("Hide key") : qsTr("Show key")
                            Accessible.name: ToolTip.text
                            onClicked: screen.showKey = !screen.showKey
                        }
                        BusyButton {
                            objectName: "copyKeyButton"
                            implicitHeight: 40
                            text: qsTr("Copy")
                            onClicked: screen.trust.copySecret(screen.unlockedKey, qsTr("Recovery key copied to clipboard"))
                        }
                    }
                }
            }
        }
    }

    SnackBar { id: snackBar; objectName: "recoveryKeySnackBar" }
}
