import QtQuick
import QtQuick.Layouts
import Ostrel

// Beside the room list while no conversation is open.
Rectangle {
    objectName: "emptyChatPlaceholder"
    color: Providers.theme.colors.surface

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        AppIcon {
            name: "chat_bubble_outline"
            size: 64
            color: Providers.theme.colors.onSurfaceVariant
            opacity: 0.4
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "titleMedium"
            text: "Select a conversation"
            color: Providers.theme.colors.onSurfaceVariant
            opacity: 0.6
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
