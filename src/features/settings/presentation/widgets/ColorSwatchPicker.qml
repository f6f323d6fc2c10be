import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Ostrel

// The fourteen accent colours as round swatches that wrap; the one equal to
// the current seed colour is ringed and checked. A tap (or Space) makes a
// swatch the seed colour, which recolours the whole theme. For the keyboard
// the swatches are one radio group: a single Tab stop (the chosen swatch, or
// the first when none is), whose Left and Right move the choice; Up and
// Down go on to the screen's previous and next control, as on every row.
Flow {
    id: picker
    objectName: "colorSwatchPicker"

    readonly property var palette: ["#FF6750A4", "#FF1976D2", "#FF0097A7", "#FF388E3C", "#FF689F38", "#FFF9A825", "#FFFF8F00",
                                    "#FFE64A19", "#FFD32F2F", "#FFC2185B", "#FF7B1FA2", "#FF455A64", "#FF5D4037", "#FF212121"]
    readonly property color seed: Providers.settings.value.seedColor
    readonly property int chosenIndex: palette.findIndex(colour => Qt.colorEqual(colour, seed))

    // The focus moves first: a swatch that holds it cannot leave the Tab
    // order, and would stay in it beside the new choice.
    function choose(index) {
        const wrapped = (index + palette.length) % palette.length
        swatches.itemAt(wrapped).forceActiveFocus(Qt.TabFocusReason)
        Providers.settings.change("seed_color", palette[wrapped])
    }

    spacing: 10

    Repeater {
        id: swatches
        model: picker.palette

        delegate: AbstractButton {
            id: swatch
            required property string modelData
            required property int index
            readonly property color colour: modelData
            // The same 32-bit ARGB value.
            readonly property bool selected: Qt.colorEqual(colour, picker.seed)

            objectName: "colorSwatch_" + index
            implicitWidth: 40
            implicitHeight: 40
            focusPolicy: index === Math.max(picker.chosenIndex, 0) ? Qt.StrongFocus : Qt.ClickFocus
            Accessible.role: Accessible.RadioButton
            Accessible.checked: selected
            Accessible.name: modelData
            onClicked: Providers.settings.change("seed_color", colour)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onLeftPressed: picker.choose(index - 1)
            Keys.onRightPressed: picker.choose(index + 1)

            background: Item {
                // The soft glow of the selected swatch, in its own colour.
                RectangularGlow {
                    anchors.fill: parent
                    glowRadius: 8
                    spread: 0.1
                    cornerRadius: width / 2 + glowRadius
                    color: Qt.rgba(swatch.colour.r, swatch.colour.g, swatch.colour.b, 0.5)
                    opacity: swatch.selected ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 200 } }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: swatch.colour
                    border.width: swatch.selected ? 2.5 : 0
                    border.color: Providers.theme.colors.onSurface
                    Behavior on border.width { NumberAnimation { duration: 200 } }
                }
            }
            contentItem: AppIcon {
                objectName: "swatchCheck"
                name: "check"
                size: 20
                color: "white"
                opacity: swatch.selected ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 200 } }
            }
            FocusRing { inset: -4 }
        }
    }
}
