import QtQuick
import QtQuick.Controls
import Ostrel

// An icon button of the conversation's title bar, with its tooltip.
ToolButton {
    id: button

    property string iconName
    property string tip

    contentItem: AppIcon { name: parent.iconName; color: Providers.theme.colors.onSurfaceVariant }
    FocusRing {}
    TipHold { id: tipHold; button: button }
    ToolTip.visible: tipHold.shown
    ToolTip.text: tip
    Accessible.name: tip
}
