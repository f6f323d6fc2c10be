import QtQuick
import QtQuick.Controls
import Ostrel

// A sticker, fitted into 200 x 200: a Telegram sticker from its local file
// (a Lottie animation for ".tgs"), a Matrix sticker from the homeserver (a
// remote Lottie animation when its type says so). While it loads, and when
// it cannot be shown, a 150 x 150 box stands in.
Item {
    id: sticker

    property var message
    property ChatRoom chatRoom
    readonly property string reference: message.mediaUrl || ""
    readonly property bool local: MediaLayout.isLocalFile(message.mediaIsLocalFile === true, reference)
    readonly property bool lottie: MediaLayout.isLottie(local ? reference : "", message.mimetype || "")
    readonly property bool remoteLottie: !local && reference.length > 0 && message.mimetype === "application/x-tgsticker"
    readonly property size fitted: MediaLayout.stickerSize(message.mediaWidth, message.mediaHeight)
    readonly property int status: shown.item ? shown.item.status : MediaStatus.Failed
    readonly property bool showing: status === MediaStatus.Ready

    objectName: "stickerContent"
    implicitWidth: showing ? fitted.width : MediaLayout.stickerPlaceholderSide
    implicitHeight: showing ? fitted.height : MediaLayout.stickerPlaceholderSide

    // A double tap on a sticker from the homeserver shows it as a custom
    // emoji that can be taken.
    TapHandler {
        enabled: !sticker.local && sticker.reference.startsWith("mxc://")
        onDoubleTapped: sticker.chatRoom.showEmojiDetail((sticker.message.body || "sticker").replace(/^:|:$/g, ""),
                                                         sticker.reference, sticker.message.mimetype || "")
    }

    Loader {
        id: shown
        anchors.fill: parent
        sourceComponent: sticker.local ? (sticker.lottie ? localLottie : localPicture)
                       : sticker.remoteLottie ? remoteLottieView : remotePicture
    }

    Component {
        id: localLottie
        LottieView { objectName: "stickerLottie"; localPath: sticker.reference }
    }
    Component {
        id: remoteLottieView
        LottieView { objectName: "stickerLottie"; contentAddress: sticker.reference }
    }
    Component {
        id: localPicture
        MessagePicture { localPath: sticker.reference }
    }
    Component {
        id: remotePicture
        Item {
            readonly property int status: picture.source == "" || picture.status === Image.Error ? MediaStatus.Failed
                                        : picture.status === Image.Ready ? MediaStatus.Ready : MediaStatus.Loading
            Image {
                id: picture
                objectName: "stickerImage"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                source: MediaLayout.downloadSource(sticker.reference, sticker.chatRoom.homeserver)
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        running: visible
        visible: sticker.status === MediaStatus.Loading
    }
    Rectangle {
        objectName: "stickerPlaceholder"
        anchors.fill: parent
        visible: sticker.status === MediaStatus.Failed
        radius: 8
        color: Providers.theme.colors.surfaceContainerHighest
        AppIcon { anchors.centerIn: parent; name: "image"; size: 48; color: Providers.theme.colors.outline }
    }
}
