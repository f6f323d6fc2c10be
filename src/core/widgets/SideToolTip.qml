import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Ostrel

// A tooltip beside its control ("left", "right" or "below" it), after half
// a second of hovering, hidden while the control is pressed or `suppressed`
// and after a press until the pointer has left the control: the page or
// dialog the control opened would otherwise have the tip shown over it.
// Controls in a title bar put it where it covers neither the bar's title
// nor a control of the bar or of a menu that the control opened: the back
// arrow below itself, the actions at the end of the bar beside themselves.
PlainToolTip {
    id: tip
    objectName: "toolTip"

    property string side: "left"
    property bool suppressed: false
    readonly property T.AbstractButton control: parent

    readonly property real gap: 6

    readonly property TipHold hold: TipHold { button: tip.control }
    visible: control && hold.shown && !suppressed
    delay: 500
    x: side === "left" ? -width - gap : side === "right" ? control.width + gap : (control.width - width) / 2
    y: side === "below" ? control.height + gap : (control.height - height) / 2
}
