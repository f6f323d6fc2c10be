import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The vertical rail of the user's spaces, with buttons to "/explore" and
// "/settings" at its foot when `showNavButtons` is set.
Rectangle {
    id: rail
    objectName: "spaceRail"

    property real railWidth: 60
    property bool showNavButtons: true

    implicitWidth: railWidth
    Layout.preferredWidth: railWidth
    color: Providers.theme.colors.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8

        RailButton {
            icon: "chat_bubble"
            selected: true
            Layout.alignment: Qt.AlignHCenter
        }
        Item { Layout.fillHeight: true }
        RailButton {
            visible: rail.showNavButtons
            icon: "explore"
            onClicked: Providers.router.go("/explore")
            Layout.alignment: Qt.AlignHCenter
        }
        RailButton {
            visible: rail.showNavButtons
            icon: "settings"
            onClicked: Providers.router.go("/settings")
            Layout.alignment: Qt.AlignHCenter
        }
    }

    component RailButton: Rectangle {
        property string icon
        property bool selected: false
        signal clicked()

        implicitWidth: Math.min(40, rail.railWidth - 8)
        implicitHeight: implicitWidth
        radius: selected ? 12 : implicitWidth / 2
        color: selected ? Providers.theme.colors.primaryContainer : Providers.theme.colors.surfaceContainerHighest

        AppIcon {
            anchors.centerIn: parent
            name: parent.icon
            size: 20
            color: parent.selected ? Providers.theme.colors.onPrimaryContainer : Providers.theme.colors.onSurfaceVariant
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: parent.clicked()
        }
    }
}
