import QtQuick
import QtQuick.Controls
import Ostrel

// A filled text input with an outlined border of 12 px corners; its label
// sits in the field while it is empty and floats above the text once it has
// focus or content. With `leadingIcon`, that icon stands before the text.
TextField {
    id: field

    property string label
    property string leadingIcon
    readonly property bool floated: activeFocus || text.length > 0

    leftPadding: leadingIcon.length > 0 ? 48 : 16
    rightPadding: 16
    topPadding: label.length > 0 ? 24 : 16
    bottomPadding: label.length > 0 ? 8 : 16
    font.pixelSize: Math.round(16 * TextScale.factor)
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

        AppIcon {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: field.leadingIcon.length > 0
            name: field.leadingIcon
            size: 20
            color: Providers.theme.colors.onSurfaceVariant
        }
        AppText {
            x: field.leftPadding
            y: field.floated ? 6 : (parent.height - height) / 2
            role: field.floated ? "bodySmall" : "bodyLarge"
            text: field.label
            wrapMode: Text.NoWrap
            color: field.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
            Behavior on y { NumberAnimation { duration: 120 } }
        }
    }
}
