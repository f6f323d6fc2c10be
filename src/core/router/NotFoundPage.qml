import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Shown for a location that no route matches.
Page {
    id: page

    property string location

    background: Rectangle { color: Providers.theme.colors.surface }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        AppText {
            role: "titleLarge"
            text: qsTr("Page not found")
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            color: Providers.theme.colors.onSurfaceVariant
            text: page.location
            Layout.alignment: Qt.AlignHCenter
        }
        Button {
            font.capitalization: Font.MixedCase
            objectName: "goToChats"
            focus: true
            text: qsTr("Go to chats")
            Layout.alignment: Qt.AlignHCenter
            onClicked: Providers.router.go("/rooms")
        }
    }
}
