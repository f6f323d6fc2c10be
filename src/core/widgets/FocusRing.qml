import QtQuick
import Ostrel

// The ring around a control that has the keyboard focus (reached by Tab or
// the arrow keys, not by a click). Place it inside the control; `inset`
// draws it inside the control's edge (for list rows) instead of around it.
Rectangle {
    objectName: "focusRing"

    property real inset: -2

    anchors.fill: parent
    anchors.margins: inset
    radius: parent.background && parent.background.radius !== undefined ? Math.max(0, parent.background.radius - inset) : 4
    color: "transparent"
    border.width: 2
    border.color: Providers.theme.colors.primary
    visible: parent.visualFocus === true
    z: 10
}
