import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The composer's keyboard shortcuts, each as key caps and what it does;
// "Close" (or Escape) closes the list.
Dialog {
    id: panel
    objectName: "keyboardShortcutsPanel"

    readonly property var shortcuts: [
        { keys: "Enter", description: qsTr("Send message") },
        { keys: "Shift + Enter", description: qsTr("New line") },
        { keys: "Escape", description: qsTr("Cancel reply or edit") },
        { keys: "Ctrl + V", description: qsTr("Paste image from clipboard") }
    ]

    title: qsTr("Keyboard Shortcuts")
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 32, 360)
    contentWidth: width - leftPadding - rightPadding
    modal: true
    Overlay.modal: Scrim {}
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 0
    onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)

    background: Rectangle {
        radius: 28
        color: Providers.theme.colors.surfaceContainerHigh
    }
    header: AppText {
        role: "headlineSmall"
        text: panel.title
        padding: 24
        bottomPadding: 16
    }

    contentItem: ColumnLayout {
        spacing: 12

        Repeater {
            model: panel.shortcuts

            delegate: RowLayout {
                required property var modelData
                spacing: 16

                RowLayout {
                    spacing: 4
                    Repeater {
                        model: modelData.keys.split(" + ")
                        delegate: RowLayout {
                            required property string modelData
                            required property int index
                            spacing: 4
                            AppText {
                                visible: index > 0
                                text: "+"
                            }
                            Rectangle {
                                objectName: "keyCap"
                                radius: 6
                                color: "transparent"
                                border.width: 1
                                border.color: Providers.theme.colors.outline
                                implicitWidth: cap.implicitWidth + 12
                                implicitHeight: cap.implicitHeight + 6
                                AppText {
                                    id: cap
                                    anchors.centerIn: parent
                                    text: modelData
                                    font.family: "monospace"
                                    font.pixelSize: Math.round(12 * Providers.theme.fontScale)
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                }
                AppText {
                    text: modelData.description
                    Layout.fillWidth: true
                }
            }
        }
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        TextButton {
            id: closeButton
            objectName: "shortcutsCloseButton"
            text: qsTr("Close")
            onClicked: panel.close()
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
        }
    }
}
