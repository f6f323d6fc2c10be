import QtQuick
import QtQuick.Templates as T

// When a button's tooltip shows: while the pointer rests on the button,
// but not after a press, until the pointer has left it. A button that opens
// a dialog would otherwise keep its tooltip over the dialog.
QtObject {
    id: hold

    required property T.AbstractButton button
    property bool pressedSinceEntering: false
    readonly property bool shown: button.hovered && !pressedSinceEntering

    property Connections watcher: Connections {
        target: hold.button
        function onPressed() { hold.pressedSinceEntering = true }
        function onHoveredChanged() {
            if (!hold.button.hovered)
                hold.pressedSinceEntering = false
        }
    }
}
