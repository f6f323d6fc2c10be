import QtQuick
import QtQuick.Controls
import Ostrel

// An icon button of the conversation's title bar, with its tooltip.
ToolButton {
    property string iconName
    property string tip

    contentItem: AppIcon { name: parent.iconName; color: Providers.theme.colors.onSurfaceVariant }
    FocusRing {}
    ToolTip.visible: hovered
    ToolTip.text: tip
    Accessible.name: tip
}
