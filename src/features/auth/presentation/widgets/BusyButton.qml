import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// A filled button as wide as its column. While `busy` it is disabled and
// shows a small white progress ring in place of its label; disabled without
// being busy, it is drawn greyed out.
Button {
    id: button

    property bool busy: false
    readonly property bool greyed: !enabled && !busy

    property color fill: Providers.theme.colors.primary
    property color contentColor: Providers.theme.colors.onPrimary

    enabled: !busy
    implicitHeight: 48
    font.pixelSize: Math.round(14 * TextScale.factor)
    font.weight: Font.Medium
    font.capitalization: Font.MixedCase

    contentItem: Item {
        implicitHeight: 20
        implicitWidth: label.implicitWidth

        Text {
            textFormat: Text.PlainText
            id: label
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            font: button.font
            color: button.greyed ? Providers.theme.colors.onSurface : button.contentColor
            opacity: button.greyed ? 0.38 : 1.0
        }
        BusyIndicator {
            objectName: "busyRing"
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 20
            height: 20
            padding: 0
            Material.accent: "white"
        }
    }

    background: Rectangle {
        radius: height / 2
        color: button.greyed ? Providers.theme.colors.onSurface : button.fill
        opacity: button.greyed ? 0.12 : (button.down ? 0.85 : 1.0)
    }

    FocusRing {}
}
