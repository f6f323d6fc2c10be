import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Stands in for a screen that this build does not have yet.
Page {
    property string screenTitle
    property string subtitle

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: screenTitle
        leading: BackButton {}
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        AppIcon {
            name: "construction"
            size: 48
            color: Providers.theme.colors.outline
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "titleMedium"
            text: qsTr("Not available yet")
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        AppText {
            visible: text.length > 0
            color: Providers.theme.colors.onSurfaceVariant
            text: subtitle
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }
}
