import QtQuick
import Ostrel

// One reaction key as the menus draw it: an emoji as coloured text of
// `size`, a custom emoji (":shortcode:") as its shortcode at 0.4 of that
// size in a square of `size`.
Item {
    id: reactionKey

    property string key
    property real size: 24
    readonly property bool shortcode: /^:([^:]+):$/.test(key)

    implicitWidth: shortcode ? size : label.implicitWidth
    implicitHeight: shortcode ? size : label.implicitHeight

    Text {
        id: label
        anchors.centerIn: parent
        width: reactionKey.shortcode ? reactionKey.size : implicitWidth
        text: reactionKey.key
        font.pixelSize: reactionKey.shortcode ? reactionKey.size * 0.4 : reactionKey.size
        // In colour: text fonts draw some emoji (👍) as outlines.
        font.family: reactionKey.shortcode ? Qt.application.font.family : "Noto Color Emoji"
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        color: Providers.theme.colors.onSurface
    }
}
