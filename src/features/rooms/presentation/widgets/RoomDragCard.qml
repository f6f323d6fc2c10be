import QtQuick
import Ostrel

// The small card that follows the pointer while a room is dragged onto a
// space; it keeps the offset at which the row was grabbed and carries the
// room id to the drop areas of the space rail.
Rectangle {
    id: card
    objectName: "roomDragCard"

    property string roomId
    property alias name: label.text
    property alias avatarUrl: avatar.url

    function lift(row, id, displayName, picture, grabX, grabY) {
        roomId = id
        name = displayName
        avatarUrl = picture
        Drag.hotSpot.x = Math.min(grabX, width)
        Drag.hotSpot.y = Math.min(grabY, height)
        follow(row, grabX, grabY)
        visible = true
        Drag.active = true
    }
    // Puts the card under the pointer, at (pointerX, pointerY) of `row`.
    function follow(row, pointerX, pointerY) {
        const scene = row.mapToItem(parent, pointerX, pointerY)
        x = scene.x - Drag.hotSpot.x
        y = scene.y - Drag.hotSpot.y
    }
    function drop() {
        Drag.drop()
        finish()
    }
    function cancel() {
        Drag.cancel()
        finish()
    }
    function finish() {
        Drag.active = false
        visible = false
    }

    visible: false
    z: 1000
    width: Math.min(content.implicitWidth + 24, 160 + 24 + 32)
    height: content.implicitHeight + 16
    radius: 8
    color: Providers.theme.colors.surfaceContainerHighest
    border.width: 1
    border.color: Providers.theme.colors.outlineVariant
    Drag.keys: ["ostrel/room"]
    Drag.mimeData: ({"text/plain": card.roomId})

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        AvatarWidget {
            id: avatar
            name: card.name
            size: 24
        }
        Text {
            textFormat: Text.PlainText
            id: label
            width: Math.min(implicitWidth, 160)
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Providers.theme.colors.onSurface
        }
    }
}
