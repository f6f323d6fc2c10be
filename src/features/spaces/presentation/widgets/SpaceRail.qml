import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The vertical rail of the user's spaces, with buttons to "/explore" and
// "/settings" at its foot when `showNavButtons` is set. The chats entry on
// top leads back to "/rooms"; the entry of the page shown is highlighted.
Rectangle {
    id: rail
    objectName: "spaceRail"

    property real railWidth: 60
    property bool showNavButtons: true
    readonly property string path: Providers.router.path

    implicitWidth: railWidth
    Layout.preferredWidth: railWidth
    color: Providers.theme.colors.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        spacing: 8

        RailButton {
            objectName: "railChats"
            iconName: "chat_bubble"
            label: qsTr("Chats")
            location: "/rooms"
            Layout.alignment: Qt.AlignHCenter
        }
        Item { Layout.fillHeight: true }
        RailButton {
            objectName: "railExplore"
            visible: rail.showNavButtons
            iconName: "explore"
            label: qsTr("Explore")
            location: "/explore"
            Layout.alignment: Qt.AlignHCenter
        }
        RailButton {
            objectName: "railSettings"
            visible: rail.showNavButtons
            iconName: "settings"
            label: qsTr("Settings")
            location: "/settings"
            Layout.alignment: Qt.AlignHCenter
        }
    }

    component RailButton: AbstractButton {
        id: railButton

        property string iconName
        property string label
        property string location
        readonly property bool selected: rail.path === location || rail.path.startsWith(location + "/")

        implicitWidth: Math.min(40, rail.railWidth - 8)
        implicitHeight: implicitWidth
        hoverEnabled: true
        onClicked: Providers.router.go(location)

        background: Rectangle {
            radius: railButton.selected ? 12 : width / 2
            color: railButton.selected ? Providers.theme.colors.primaryContainer
                 : railButton.hovered ? Providers.theme.colors.surfaceContainerHigh : Providers.theme.colors.surfaceContainerHighest
        }
        contentItem: AppIcon {
            name: railButton.iconName
            size: 20
            color: railButton.selected ? Providers.theme.colors.onPrimaryContainer : Providers.theme.colors.onSurfaceVariant
        }
        FocusRing {}
        SideToolTip { text: railButton.label; side: "right" }
    }
}
