import QtQuick
import QtQuick.Controls
import Ostrel

// A round icon button of the composer with its tooltip and focus ring.
ToolButton {
    id: button

    property string iconName
    property color iconColor: Providers.theme.colors.onSurfaceVariant
    property real iconSize: 24
    property string toolTip

    contentItem: AppIcon {
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
        opacity: button.enabled ? 1 : 0.38
    }
    Accessible.name: toolTip
    TipHold { id: tipHold; button: button }
    ToolTip.visible: tipHold.shown && toolTip.length > 0
    ToolTip.text: toolTip

    FocusRing {}
}
