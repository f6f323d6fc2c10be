import QtQuick

// Holds the routed page stack wherever the current layout puts it; hidden
// with the slot when the layout shows something else in its place.
Item {
    id: slot

    property Item content

    function adopt() {
        if (!content)
            return
        content.parent = slot
        content.anchors.fill = slot
    }

    onContentChanged: adopt()
    Component.onCompleted: adopt()
}
