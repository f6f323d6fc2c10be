import QtQuick
import QtQuick.Controls
import Ostrel

// One picture, full window: a local file as it is; a content address or an
// encrypted attachment fetched (and decrypted) into the private folder
// first, then shown zoomable.
MediaViewerPage {
    id: screen
    objectName: "imageViewerScreen"

    // The route's extra: "mediaUrl" and optionally "encryptedFileInfo".
    property var extra: ({})
    readonly property string mediaUrl: extra.mediaUrl || ""
    readonly property bool isLocal: mediaUrl.startsWith("/") || mediaUrl.startsWith("C:") || mediaUrl.indexOf("\\") >= 0
    readonly property bool isEncrypted: !!extra.encryptedFileInfo

    title: qsTr("Image")

    MediaFile {
        id: file
        mediaUrl: screen.mediaUrl
        encryptedFile: screen.extra.encryptedFileInfo || null
        localPath: screen.isLocal ? screen.mediaUrl : ""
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
