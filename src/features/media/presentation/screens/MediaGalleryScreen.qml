import QtQuick
import QtQuick.Controls
import Ostrel

// The pictures and videos of the room's loaded timeline as a grid of
// square thumbnails, three to a row, newest first; a tap opens the viewer.
Page {
    id: screen
    objectName: "mediaGalleryScreen"

    property string roomId

    MediaGallery {
        id: gallery
        roomId: screen.roomId
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Media (%1)").arg(gallery.count)
        leading: BackButton {}
    }

    AppText {
        objectName: "galleryEmpty"
        anchors.centerIn: parent
        visible: gallery.count === 0
        color: Providers.theme.colors.onSurfaceVariant
        text: qsTr("No media in this room yet")
    }

    GridView {
        id: grid
        objectName: "galleryGrid"
        anchors.fill: parent
        anchors.margins: 2
        visible: gallery.count > 0
        clip: true
        cellWidth: Math.floor(width / 3)
        cellHeight: cellWidth
        model: gallery.model
        keyNavigationEnabled: true
        focus: true
        ScrollBar.vertical: ScrollBar {}

        function open(row) {
            const target = gallery.target(row)
            if (target.routeName)
                Providers.router.pushNamed(target.routeName, { roomId: screen.roomId }, target.extra)
        }

        Keys.onReturnPressed: open(currentIndex)
        Keys.onEnterPressed: open(currentIndex)

        delegate: Item {
            id: cell
            objectName: "galleryCell"
            required property int index
            required property string eventId
            required property string messageType
            required property var mediaUrl
            required property var thumbnailUrl
            required property var encryptedFile
            required property var thumbnailFile
            width: grid.cellWidth
            height: grid.cellHeight

            GalleryThumbnail {
                anchors.fill: parent
                anchors.margins: 2
                isVideo: cell.messageType === "m.video"
                plainSource: cell.encryptedFile ? "" : gallery.thumbnailSource(cell.thumbnailUrl || cell.mediaUrl || "")
                encryptedFile: cell.encryptedFile ? (cell.thumbnailFile || cell.encryptedFile) : null
                selected: grid.activeFocus && grid.currentIndex === cell.index
            }
            TapHandler {
                onTapped: {
                    grid.currentIndex = cell.index
                    grid.open(cell.index)
                }
            }
        }
    }
}
