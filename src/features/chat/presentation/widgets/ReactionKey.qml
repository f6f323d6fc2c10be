import QtQuick
import Ostrel

// One reaction key as the menus draw it: an emoji as coloured text of
// `size`; a custom emoji (":shortcode:") in a square of `size`, as the
// picture (or Lottie animation) of the local custom emoji `custom` names
// ({"path", "animated"}), else as its shortcode at 0.4 of that size.
Item {
    id: reactionKey

    property string key
    property real size: 24
    property var custom
    readonly property bool shortcode: /^:([^:]+):$/.test(key)
    readonly property bool pictured: shortcode && !!custom

    implicitWidth: shortcode ? size : label.implicitWidth
    implicitHeight: shortcode ? size : label.implicitHeight

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        visible: !reactionKey.pictured
        width: reactionKey.shortcode ? reactionKey.size : implicitWidth
        text: reactionKey.key
        font.pixelSize: reactionKey.shortcode ? reactionKey.size * 0.4 : reactionKey.size
        // In colour: text fonts draw some emoji (👍) as outlines.
        font.family: reactionKey.shortcode ? Qt.application.font.family : "Noto Color Emoji"
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        color: Providers.theme.colors.onSurface
    }
    Loader {
        anchors.fill: parent
        active: reactionKey.pictured
        sourceComponent: reactionKey.pictured && reactionKey.custom.animated ? animation : picture
    }
    Component {
        id: picture
        Image {
            objectName: "customReactionPicture"
            source: "file://" + reactionKey.custom.path
            sourceSize: Qt.size(reactionKey.size * 2, reactionKey.size * 2)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
        }
    }
    Component {
        id: animation
        LottieView { localPath: reactionKey.custom.path }
    }
}
