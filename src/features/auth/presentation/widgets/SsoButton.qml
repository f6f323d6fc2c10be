import QtQuick
import QtQuick.Controls
import Ostrel

// An outlined single-sign-on button with a login icon.
Button {
    id: button

    implicitHeight: 48
    font.pixelSize: Math.round(14 * TextScale.factor)
    font.weight: Font.Medium
    font.capitalization: Font.MixedCase

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            opacity: button.enabled ? 1.0 : 0.38

            AppIcon {
                name: "login"
                size: 18
                color: Providers.theme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: button.text
                font: button.font
                color: Providers.theme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    background: Rectangle {
        radius: height / 2
        color: button.down ? Providers.theme.colors.surfaceContainerHighest : "transparent"
        border.width: 1
        border.color: Providers.theme.colors.outline
    }

    FocusRing {}
}
