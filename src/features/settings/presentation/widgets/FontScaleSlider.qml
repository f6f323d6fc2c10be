import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The text size: a slider from 80 % to 140 % between a small and a large
// letter, and a preview line drawn at the chosen size. Every movement sets
// the font scale, so the whole program follows the slider live. A stored
// scale outside the range is placed at the nearest end, as the theme
// applies it.
ColumnLayout {
    id: control
    objectName: "fontScaleSlider"

    readonly property real stored: Providers.settings.value.fontScale
    readonly property real scale: Math.min(1.4, Math.max(0.8, stored))
    readonly property string percent: Math.round(slider.value * 100) + "%"

    spacing: 4

    AppText {
        role: "bodyLarge"
        text: qsTr("Font size")
        Layout.leftMargin: 16
        Layout.topMargin: 8
    }
    RowLayout {
        spacing: 8
        Layout.leftMargin: 16
        Layout.rightMargin: 16

        Text {
            textFormat: Text.PlainText
            text: "A"
            font.pixelSize: 12
            color: Providers.theme.colors.onSurfaceVariant
        }
        Slider {
            id: slider
            objectName: "fontScaleSliderControl"
            from: 0.8
            to: 1.4
            stepSize: 0.05
            snapMode: Slider.NoSnap
            live: true
            value: control.scale
            Material.accent: Providers.theme.colors.primary
            Layout.fillWidth: true
            onMoved: Providers.settings.change("font_scale", value)

            ToolTip {
                objectName: "fontScaleValue"
                parent: slider.handle
                visible: slider.pressed || slider.visualFocus
                text: control.percent
            }
            FocusRing {}
        }
        Text {
            textFormat: Text.PlainText
            text: "A"
            font.pixelSize: 22
            color: Providers.theme.colors.onSurfaceVariant
        }
    }
    AppText {
        objectName: "fontScalePreview"
        text: qsTr("Preview text at ") + control.percent
        font.pixelSize: 14 * slider.value
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Layout.bottomMargin: 8
    }
}
