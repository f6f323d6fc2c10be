import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The own status message in a bottom sheet: a field filled with the status
// as it stood on opening, five ready-made statuses that replace the field's
// text, "Clear status" and "Save". Return in the field saves too. The sheet
// closes once the homeserver took the status; a failure is told in a snack
// bar and keeps the sheet open with the typed text. A dialog on a window at
// least 600 wide, a bottom sheet on a narrower one.
AdaptivePopup {
    id: sheet
    objectName: "statusEditorSheet"

    readonly property var readyMade: [qsTr("Busy"), qsTr("In a meeting"), qsTr("Do not disturb"), qsTr("Away"), qsTr("On vacation")]

    // The saved status, for the window to confirm once this sheet is gone.
    signal statusSaved(string text)

    onOpened: field.forceActiveFocus()

    ColumnLayout {
        spacing: 16

        AppText {
            role: "titleMedium"
            text: qsTr("Set a status")
            font.weight: Font.Bold
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }

        TextField {
            id: field
            objectName: "statusField"
            placeholderText: qsTr("What's your status?")
            text: editor.initialText
            font.pixelSize: Math.round(16 * TextScale.factor)
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            onAccepted: editor.save(text)
        }

        Flow {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24

            Repeater {
                model: sheet.readyMade
                delegate: Button {
                    id: chip
                    required property string modelData
                    required property int index
                    objectName: "statusChip_" + index
                    text: modelData
                    flat: true
                    font.capitalization: Font.MixedCase
                    leftPadding: 12
                    rightPadding: 12
                    onClicked: {
                        field.text = modelData
                        field.cursorPosition = field.text.length
                        field.forceActiveFocus()
                    }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: chip.text
                        font: chip.font
                        color: Providers.theme.colors.onSurface
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 32
                        radius: 8
                        color: chip.down || chip.hovered ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                        border.width: 1
                        border.color: Providers.theme.colors.outline
                    }
                    FocusRing {}
                }
            }
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 24
            Layout.bottomMargin: 16

            Button {
                id: clearButton
                objectName: "statusClearButton"
                text: qsTr("Clear status")
                flat: true
                enabled: !editor.saving
                font.capitalization: Font.MixedCase
                font.weight: Font.Medium
                onClicked: editor.save("")
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: clearButton.text
                    font: clearButton.font
                    color: Providers.theme.colors.error
                    opacity: clearButton.enabled ? 1.0 : 0.38
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: height / 2
                    color: Providers.theme.colors.error
                    opacity: clearButton.down ? 0.16 : clearButton.hovered ? 0.08 : 0
                }
                FocusRing {}
            }
            Item { Layout.fillWidth: true }
            BusyButton {
                objectName: "statusSaveButton"
                text: qsTr("Save")
                busy: editor.saving
                implicitHeight: 40
                leftPadding: 24
                rightPadding: 24
                onClicked: editor.save(field.text)
                FocusRing {}
            }
        }
    }

    Item {
        visible: false

        StatusEditor {
            id: editor
            onSaved: text => {
                sheet.statusSaved(text)
                sheet.close()
            }
            onFailed: message => snackBar.show(message)
        }
        SnackBar {
            id: snackBar
            objectName: "statusSnackBar"
            parent: Overlay.overlay
        }
    }
}
