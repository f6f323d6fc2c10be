import QtQuick
import QtQuick.Controls
import Ostrel

// The search line of a picker: a compact outlined input of 8 px corners with
// a search icon before the text.
TextField {
    id: field

    placeholderTextColor: Providers.theme.colors.onSurfaceVariant
    color: Providers.theme.colors.onSurface
    font.pixelSize: Math.round(14 * TextScale.factor)
    leftPadding: 40
    topPadding: 8
    bottomPadding: 8
    background: Rectangle {
        implicitHeight: 40
        radius: 8
        color: "transparent"
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.outline
    }

    AppIcon {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "search"
        size: 20
        color: Providers.theme.colors.onSurfaceVariant
    }
}
