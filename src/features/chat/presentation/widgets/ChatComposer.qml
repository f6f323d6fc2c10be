import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A text field with a send button: Enter sends, Shift+Enter starts a line.
Rectangle {
    id: composer

    required property ChatRoom chatRoom

    function send() {
        if (field.text.trim().length === 0)
            return
        composer.chatRoom.sendText(field.text)
        field.clear()
    }

    implicitHeight: row.implicitHeight + 16
    color: Providers.theme.colors.surfaceContainerLow

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        ScrollView {
            Layout.fillWidth: true
            Layout.maximumHeight: 160
            TextArea {
                id: field
                objectName: "composerField"
                placeholderText: qsTr("Message")
                wrapMode: TextEdit.Wrap
                color: Providers.theme.colors.onSurface
                font.pixelSize: Math.round(15 * Providers.theme.fontScale)
                background: Rectangle { radius: 20; color: Providers.theme.colors.surfaceContainerHighest }
                leftPadding: 16
                rightPadding: 16
                Keys.onReturnPressed: event => {
                    if (event.modifiers & Qt.ShiftModifier)
                        event.accepted = false
                    else
                        composer.send()
                }
                Keys.onEnterPressed: event => Keys.returnPressed(event)
            }
        }
        ToolButton {
            objectName: "sendButton"
            enabled: field.text.trim().length > 0
            contentItem: AppIcon { name: "send"; color: Providers.theme.colors.primary; opacity: parent.enabled ? 1 : 0.38 }
            onClicked: composer.send()
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Send")
        }
    }
}
