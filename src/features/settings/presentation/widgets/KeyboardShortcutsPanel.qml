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

            delegate: Item {
                id: shortcut
                required property var modelData
                // The keys with a "+" between each two.
                readonly property var parts: modelData.keys.split(" + ").reduce((all, key) => all.length ? all.concat(["+", key]) : [key], [])

                implicitHeight: Math.max(caps.height, description.implicitHeight)
                Layout.fillWidth: true

                Row {
                    id: caps
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4

                    Repeater {
                        model: shortcut.parts
                        delegate: Rectangle {
                            required property string modelData
                            readonly property bool plus: modelData === "+"

                            objectName: plus ? "" : "keyCap"
                            radius: 6
                            color: "transparent"
                            border.width: plus ? 0 : 1
                            border.color: Providers.theme.colors.outline
                            width: label.implicitWidth + (plus ? 0 : 12)
                            height: label.implicitHeight + 6
                            Text {
                                textFormat: Text.PlainText
                                id: label
                                anchors.centerIn: parent
                                text: modelData
                                color: Providers.theme.colors.onSurface
                                font.family: "monospace"
                                font.pixelSize: Math.round(12 * TextScale.factor)
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
                AppText {
                    id: description
                    x: caps.width + 16
                    width: parent.width - x
                    anchors.verticalCenter: parent.verticalCenter
                    text: shortcut.modelData.description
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
