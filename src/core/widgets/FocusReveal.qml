import QtQuick

// Keeps the control that takes the keyboard focus inside `content` in view
// of the flickable that scrolls it: Tab would otherwise move on to controls
// out of sight.
QtObject {
    id: reveal

    required property Flickable flickable
    required property Item content

    function show(item) {
        for (let inside = item; inside !== content; inside = inside.parent) {
            if (!inside)
                return
        }
        const top = item.mapToItem(flickable.contentItem, 0, 0).y
        if (top < flickable.contentY)
            flickable.contentY = top
        else if (top + item.height > flickable.contentY + flickable.height)
            flickable.contentY = Math.min(top + item.height - flickable.height, flickable.contentHeight - flickable.height)
    }

    readonly property Connections watch: Connections {
        target: reveal.flickable.Window.window
        function onActiveFocusItemChanged() {
            const focused = reveal.flickable.Window.activeFocusItem
            if (focused)
                reveal.show(focused)
        }
    }
}
