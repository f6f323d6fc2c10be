import QtQuick

// The message menu's gestures on the item it belongs to: releasing the
// secondary button asks for the popup at the pointer, a long press for the
// sheet.
TapHandler {
    signal menuRequested(point scenePosition, bool sheet)

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onTapped: (eventPoint, button) => {
        if (button === Qt.RightButton)
            menuRequested(eventPoint.scenePosition, false)
    }
    onLongPressed: menuRequested(point.scenePosition, true)
}
