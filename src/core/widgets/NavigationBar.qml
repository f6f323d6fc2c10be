import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The phone layout's bottom navigation: Chats, Search, Explore, Settings.
Rectangle {
    id: bar
    objectName: "navigationBar"

    property string currentPath
    property string unreadBadge

    readonly property var destinations: [
        { label: "Chats", icon: "chat_bubble_outline", selectedIcon: "chat_bubble", location: "/rooms" },
        { label: "Search", icon: "search", selectedIcon: "search", location: "/search" },
        { label: "Explore", icon: "explore", selectedIcon: "explore", location: "/explore" },
        { label: "Settings", icon: "settings", selectedIcon: "settings", location: "/settings" }
    ]
    readonly property int selectedIndex: currentPath.startsWith("/search") ? 1
                                         : currentPath.startsWith("/explore") ? 2
                                         : currentPath.startsWith("/settings") ? 3 : 0

    implicitHeight: 64
    color: Providers.theme.colors.surfaceContainer

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Repeater {
            model: bar.destinations

            // A button (not a bare AbstractButton), so that Return presses it
            // as Space does.
            delegate: ToolButton {
                id: destination
                objectName: "navigation" + modelData.label
                required property var modelData
                required property int index
                readonly property bool selected: index === bar.selectedIndex

                hoverEnabled: true
                padding: 0
                background: null
                contentItem: Item {}
                Layout.fillWidth: true
                Layout.fillHeight: true
                onClicked: Providers.router.go(modelData.location)

                FocusRing { inset: 4 }

                Rectangle {
                    id: indicator
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    width: 56
                    height: 28
                    radius: 14
                    color: selected ? Providers.theme.colors.secondaryContainer : "transparent"

                    AppIcon {
                        anchors.centerIn: parent
                        name: selected ? modelData.selectedIcon : modelData.icon
                        color: selected ? Providers.theme.colors.onSecondaryContainer : Providers.theme.colors.onSurfaceVariant
                    }
                    Rectangle {
                        objectName: "unreadBadge"
                        visible: index === 0 && bar.unreadBadge.length > 0
                        x: parent.width / 2 + 4
                        y: -2
                        height: 16
                        width: Math.max(16, badgeText.implicitWidth + 8)
                        radius: 8
                        color: Providers.theme.colors.error

                        Text {
                            textFormat: Text.PlainText
                            id: badgeText
                            anchors.centerIn: parent
                            text: bar.unreadBadge
                            color: Providers.theme.colors.onError
                            font.pixelSize: 11
                        }
                    }
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.top: indicator.bottom
                    anchors.topMargin: 4
                    role: "labelMedium"
                    text: modelData.label
                    color: selected ? Providers.theme.colors.onSurface : Providers.theme.colors.onSurfaceVariant
                }
            }
        }
    }
}
