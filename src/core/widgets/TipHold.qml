import QtQuick

// When a button's tooltip shows: while the pointer rests on the button,
// but not after a press, until the pointer has left it. A button that opens
// a dialog would otherwise keep its tooltip over the dialog, and one that
// acts in place would cover what it changed.
QtObject {
    id: hold

    // A button, or a mouse area standing for one.
    required property Item button
    property bool pressedSinceEntering: false
    readonly property bool hovering: button.hovered ?? button.containsMouse
    readonly property bool shown: hovering && !pressedSinceEntering

    onHoveringChanged: {
        if (!hovering)
            pressedSinceEntering = false
    }

    property Connections watcher: Connections {
        target: hold.button
        function onPressed() { hold.pressedSinceEntering = true }
    }
}
