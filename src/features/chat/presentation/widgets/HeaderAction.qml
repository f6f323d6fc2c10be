import QtQuick
import QtQuick.Controls
import Ostrel

// An icon button of the conversation's title bar, with its tooltip.
ToolButton {
    property string icon
    property string tip

    contentItem: AppIcon { name: parent.icon; color: Providers.theme.colors.onSurfaceVariant }
    FocusRing {}
    ToolTip.visible: hovered
    ToolTip.text: tip
    Accessible.name: tip
}
