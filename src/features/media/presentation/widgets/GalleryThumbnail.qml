import QtQuick
import QtQuick.Controls
import Ostrel

// One cell of the media gallery: the thumbnail filling it, cropped; an
// encrypted one decrypted first (a small ring meanwhile); the placeholder
// (a picture or video-file icon) when there is nothing to show. Videos get a
// play-circle outline over them.
Rectangle {
    id: thumbnail

    property bool isVideo: false
    // The homeserver's thumbnail of a plain item; empty when there is none.
    property string plainSource
    // The attachment object to decrypt, for an encrypted item.
    property var encryptedFile: null
    property bool selected: false
    readonly property bool isEncrypted: !!encryptedFile

    color: Providers.theme.colors.surfaceContainerHighest
    border.width: selected ? 2 : 0
    border.color: Providers.theme.colors.primary
    clip: true

    MediaFile {
        id: file
        encryptedFile: thumbnail.encryptedFile
    }
    Component.onCompleted: if (isEncrypted) file.prepare()

    Image {
        id: picture
        objectName: "galleryPicture"
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize: Qt.size(512, 512)
        source: thumbnail.isEncrypted ? file.url : thumbnail.plainSource
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        visible: thumbnail.isEncrypted && file.status === MediaFile.Preparing
        running: visible
    }
    AppIcon {
        objectName: "galleryPlaceholder"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: thumbnail.isVideo ? -32 : 0
        visible: picture.status !== Image.Ready && !(thumbnail.isEncrypted && file.status === MediaFile.Preparing)
        name: thumbnail.isVideo ? "video_file" : "image"
        color: Providers.theme.colors.outline
    }
    AppIcon {
        anchors.centerIn: parent
        visible: thumbnail.isVideo
        name: "play_circle_outline"
        size: 32
        // White over the clip's picture, the placeholder's colour without one.
        color: picture.status === Image.Ready ? "white" : Providers.theme.colors.onSurfaceVariant
    }
}
