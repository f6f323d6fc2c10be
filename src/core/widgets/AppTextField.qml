import QtQuick
import QtQuick.Controls
import Ostrel

// A filled text input with an outlined border of 12 px corners; its label
// sits in the field while it is empty and floats above the text once it has
// focus or content.
TextField {
    id: field

    property string label
    readonly property bool floated: activeFocus || text.length > 0

    leftPadding: 16
    rightPadding: 16
    topPadding: label.length > 0 ? 24 : 16
    bottomPadding: label.length > 0 ? 8 : 16
    font.pixelSize: Math.round(16 * Providers.theme.fontScale)
    color: Providers.theme.colors.onSurface
    selectionColor: Providers.theme.colors.primaryContainer
    selectedTextColor: Providers.theme.colors.onPrimaryContainer
    placeholderText: ""

    background: Rectangle {
        implicitHeight: 56
        implicitWidth: 240
        radius: 12
        color: Providers.theme.colors.surfaceContainerHighest
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.outline

        AppText {
            x: 16
            y: field.floated ? 6 : (parent.height - height) / 2
            role: field.floated ? "bodySmall" : "bodyLarge"
            text: field.label
            wrapMode: Text.NoWrap
            color: field.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
            Behavior on y { NumberAnimation { duration: 120 } }
        }
    }
}
