import QtQuick
import QtQuick.Controls
import Ostrel

// One picture, full window: a local file as it is; a content address or an
// encrypted attachment fetched (and decrypted) into the private folder
// first, then shown zoomable.
MediaViewerPage {
    id: screen
    objectName: "imageViewerScreen"

    // The route's extra: "mediaUrl", optionally "encryptedFileInfo" and, for
    // the program's own files only, "localFilePath": a content address that
    // reads like a path is never taken as one.
    property var extra: ({})
    readonly property string mediaUrl: extra.mediaUrl || ""
    readonly property bool isEncrypted: !!extra.encryptedFileInfo

    title: qsTr("Image")

    MediaFile {
        id: file
        mediaUrl: screen.mediaUrl
        encryptedFile: screen.extra.encryptedFileInfo || null
        localPath: screen.extra.localFilePath || ""
    }
    Component.onCompleted: {
        file.prepare()
        picture.forceActiveFocus()
    }

    BusyIndicator {
        anchors.centerIn: parent
        palette.dark: "white"
        visible: file.status === MediaFile.Preparing || picture.status === Image.Loading
        running: visible
    }
    ViewerMessage {
        visible: file.status === MediaFile.Failed && file.failure === MediaFile.InvalidAddress && !screen.isEncrypted
        text: qsTr("Cannot resolve URL")
    }
    AppIcon {
        objectName: "brokenImageIcon"
        anchors.centerIn: parent
        visible: (file.status === MediaFile.Failed && !(file.failure === MediaFile.InvalidAddress && !screen.isEncrypted))
                 || picture.status === Image.Error
        name: "broken_image"
        size: 64
        color: "white"
    }
    ZoomableImage {
        id: picture
        anchors.fill: parent
        visible: file.status === MediaFile.Ready
        source: file.url
    }
}
