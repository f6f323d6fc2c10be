import QtQuick
import Ostrel

// One reaction key: an emoji as coloured text of `size`; a custom emoji
// (":shortcode:") in a square of `size`. Its picture is the local custom
// emoji of that shortcode, else the content address the user's own image
// pack gives it, else the reaction's own `contentAddress`; an animated one
// (a Lottie sticker) plays. While a picture loads the square stays empty;
// without one, or when it fails, the shortcode shows between colons at
// `fallbackPixelSize`, kept to the square when `fallbackInSquare`.
Item {
    id: reactionKey

    property string key
    property real size: 24
    // What the reaction itself carries (a chip's), empty in the menus.
    property string contentAddress
    property string mimeType
    // A picture fetched from its address comes as a thumbnail of this side,
    // or whole when 0; an animated one always comes whole.
    property int thumbnailSide: 0
    property real fallbackPixelSize: size * 0.4
    property bool fallbackInSquare: true

    readonly property bool custom: /^:([^:]+):$/.test(key)
    readonly property string shortcode: custom ? key.slice(1, -1) : ""
    readonly property var known: custom ? Providers.customEmojiImages.images[shortcode] : undefined
    readonly property bool local: !!known && known.path.length > 0
    readonly property string address: known && known.mxcUrl ? known.mxcUrl : contentAddress
    readonly property bool remote: custom && !local && address.startsWith("mxc://")
    readonly property bool animated: local ? known.animated : mimeType === "application/x-tgsticker"
    readonly property bool pictured: (local || remote) && !(picture.item && picture.item.failed)

    Component.onCompleted: if (custom) Providers.customEmojiImages.want(shortcode)

    implicitWidth: pictured ? size : label.implicitWidth
    implicitHeight: custom ? size : label.implicitHeight

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        visible: !reactionKey.pictured
        width: reactionKey.custom && reactionKey.fallbackInSquare ? reactionKey.size : implicitWidth
        text: reactionKey.key
        font.pixelSize: reactionKey.custom ? reactionKey.fallbackPixelSize : reactionKey.size
        // In colour: text fonts draw some emoji (👍) as outlines.
        font.family: reactionKey.custom ? Qt.application.font.family : "Noto Color Emoji"
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        color: Providers.theme.colors.onSurface
    }
    Loader {
        id: picture
        anchors.fill: parent
        active: reactionKey.local || reactionKey.remote
        sourceComponent: reactionKey.animated ? animation : still
    }
    Component {
        id: still
        Image {
            readonly property bool failed: status === Image.Error || source.toString() === ""
            objectName: "customReactionPicture"
            source: reactionKey.local ? "file://" + reactionKey.known.path
                                      : Providers.customEmojiImages.imageSource(reactionKey.address, reactionKey.thumbnailSide)
            sourceSize: Qt.size(reactionKey.size * 2, reactionKey.size * 2)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
    }
    Component {
        id: animation
        LottieView {
            readonly property bool failed: status === MediaStatus.Failed
            objectName: "customReactionAnimation"
            localPath: reactionKey.local ? reactionKey.known.path : ""
            contentAddress: reactionKey.local ? "" : reactionKey.address
        }
    }
}
