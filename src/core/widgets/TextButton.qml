import QtQuick
import QtQuick.Controls
import Ostrel

// A flat button whose label is in the theme's primary colour (in either
// theme), with a light wash while hovered or pressed and a focus ring.
Button {
    id: button

    flat: true
    font.pixelSize: Math.round(14 * TextScale.factor)
    font.capitalization: Font.MixedCase
    font.weight: Font.Medium
    leftPadding: 12
    rightPadding: 12

    contentItem: Text {
        textFormat: Text.PlainText
        text: button.text
        font: button.font
        color: Providers.theme.colors.primary
        opacity: button.enabled ? 1.0 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        implicitHeight: 40
        radius: height / 2
        color: Providers.theme.colors.primary
        opacity: button.down ? 0.16 : button.hovered ? 0.08 : 0
    }

    FocusRing {}
}
