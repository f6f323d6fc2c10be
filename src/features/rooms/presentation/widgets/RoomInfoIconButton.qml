import QtQuick
import QtQuick.Controls
import Ostrel

// A small icon button of the room information sheet with its tooltip.
ToolButton {
    id: button

    property string iconName
    property string tip
    property color iconColor: Providers.theme.colors.onSurfaceVariant

    contentItem: AppIcon { name: button.iconName; size: 20; color: button.iconColor }
    TipHold { id: tipHold; button: button }
    ToolTip.visible: tipHold.shown && tip.length > 0
    ToolTip.text: tip
    Accessible.name: tip

    FocusRing {}
}
