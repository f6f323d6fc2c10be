import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The routed pages of the signed-in and signed-out program.
Page {
    objectName: "routerView"
    background: Rectangle { color: Providers.theme.colors.surface }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        AppIcon {
            name: "forum"
            size: 64
            color: Providers.theme.colors.primary
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "headlineSmall"
            text: qsTr("Welcome to Ostrel")
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        AppText {
            role: "bodyMedium"
            color: Providers.theme.colors.onSurfaceVariant
            text: qsTr("Matrix, Telegram and Session in one window.")
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }
}
