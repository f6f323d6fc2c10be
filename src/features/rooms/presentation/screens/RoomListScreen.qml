import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The room list: the full page of "/rooms", or the pane beside the
// conversation (`panel`) on wide windows.
Page {
    id: screen

    property bool panel: false

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar { title: qsTr("Chats") }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 8

        AppIcon {
            name: "forum"
            size: 48
            color: Providers.theme.colors.outline
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "titleMedium"
            text: qsTr("No conversations yet")
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
    }
}
