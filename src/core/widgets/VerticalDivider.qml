import QtQuick
import QtQuick.Layouts
import Ostrel

// The 1-pixel line between the rail, the room list pane and the content.
Rectangle {
    implicitWidth: 1
    Layout.fillHeight: true
    Layout.preferredWidth: 1
    color: Providers.theme.colors.outlineVariant
}
