import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Ostrel

// An image message: the picture scaled into its box (larger in a wide
// window), its caption when the body is more than a file name, and a tap
// that opens the viewer. Encrypted pictures are decrypted first (their
// thumbnail when they have one); a Telegram picture is its local file;
// animated formats come whole, others as the server's thumbnail.
Column {
    id: imageContent

    property var message
    property ChatRoom chatRoom
    readonly property size displaySize: MediaLayout.imageSize(message.mediaWidth, message.mediaHeight, Window.width)
    readonly property bool encrypted: !!message.encryptedFile
    readonly property bool local: MediaLayout.isLocalFile(message.mediaIsLocalFile === true, message.mediaUrl || "")
    readonly property real ratio: Math.min(3, Math.max(1, Screen.devicePixelRatio))
    readonly property string caption: message.mediaUrl ? MediaLayout.caption(message.body || "") : ""

    objectName: "imageContent"
    spacing: 4

    Item {
        width: imageContent.displaySize.width
        height: imageContent.displaySize.height

        MessagePicture {
            id: decoded
            objectName: "messagePicture"
            anchors.fill: parent
            visible: imageContent.encrypted || imageContent.local
            encryptedFile: imageContent.encrypted ? (imageContent.message.thumbnailFile || imageContent.message.encryptedFile) : ({})
            localPath: imageContent.local && !imageContent.encrypted ? imageContent.message.mediaUrl : ""
        }
        Image {
            id: remote
            objectName: "messageImage"
            anchors.fill: parent
            visible: !decoded.visible
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            // Rounded once there is a picture to round.
            layer.enabled: status === Image.Ready
            layer.effect: OpacityMask { maskSource: corners }
            source: decoded.visible ? ""
                  : imageContent.message.mimetype === "image/gif" || imageContent.message.mimetype === "image/webp"
                    ? MediaLayout.downloadSource(imageContent.message.mediaUrl || "", imageContent.chatRoom.homeserver)
                    : imageContent.chatRoom.mediaSource(imageContent.message.thumbnailUrl || imageContent.message.mediaUrl || "",
                                                        Math.round(400 * imageContent.ratio), Math.round(500 * imageContent.ratio))
        }
        Rectangle {
            id: corners
            anchors.fill: parent
            radius: 8
            visible: false
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: visible
            visible: decoded.visible ? decoded.status === MediaStatus.Loading : remote.status === Image.Loading
        }
        Rectangle {
            objectName: "imagePlaceholder"
            anchors.fill: parent
            radius: 8
            visible: decoded.visible ? decoded.status === MediaStatus.Failed : remote.status === Image.Error || remote.status === Image.Null
            color: Providers.theme.colors.surfaceContainerHighest
            AppIcon { anchors.centerIn: parent; name: "image"; size: 48; color: Providers.theme.colors.outline }
        }
        TapHandler {
            enabled: !!imageContent.message.mediaUrl
            onTapped: {
                const extra = { mediaUrl: imageContent.message.mediaUrl }
                if (imageContent.local)
                    extra.localFilePath = imageContent.message.mediaUrl
                if (imageContent.encrypted)
                    extra.encryptedFileInfo = imageContent.message.encryptedFile
                Providers.router.pushNamed("imageViewer", { roomId: imageContent.chatRoom.roomId }, extra)
            }
        }
    }

    AppText {
        objectName: "imageCaption"
        visible: text.length > 0
        width: imageContent.displaySize.width
        text: imageContent.caption
        wrapMode: Text.Wrap
    }
}
