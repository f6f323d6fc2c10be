import QtQuick
import Ostrel

// The reactions under a message, one chip per key with its count (shown
// from 2), in one row that wraps to further lines; the own chips are marked,
// and a tap withdraws the own reaction or adds this one. Emoji are drawn in
// the colour emoji font.
Flow {
    id: reactions

    property var message
    property ChatRoom chatRoom

    objectName: "reactionsRow"
    spacing: 4

    Repeater {
        model: Object.keys(reactions.message.reactions)
        delegate: Rectangle {
            id: chip
            required property string modelData
            readonly property bool own: reactions.message.myReactionKeys.indexOf(modelData) >= 0
            readonly property int count: reactions.message.reactions[modelData]
            readonly property bool custom: /^:([^:]+):$/.test(modelData)
            readonly property string shortcode: custom ? modelData.slice(1, -1) : ""
            // The local emoji of the shortcode, else the own pack's address,
            // else the reaction's own.
            readonly property var known: custom ? Providers.customEmojiImages.images[shortcode] : undefined
            readonly property string address: reactions.message.reactionUrls[modelData] || (known ? known.mxcUrl : "") || ""
            readonly property string pictureSource: !custom ? ""
                : known && known.path && !known.animated ? "file://" + known.path
                : reactions.chatRoom.mediaSource(known && known.mxcUrl ? known.mxcUrl : address, 40, 40)

            function showDetail() {
                if (chip.custom)
                    reactions.chatRoom.showEmojiDetail(chip.shortcode, chip.address, "")
            }

            Component.onCompleted: if (custom) Providers.customEmojiImages.want(shortcode)

            objectName: "reactionChip"
            width: label.implicitWidth + 16
            height: 28
            radius: 14
            color: own ? Providers.theme.colors.primaryContainer : Providers.theme.colors.surfaceContainerHighest
            border.width: own ? 1 : 0.5
            border.color: own ? Providers.theme.colors.primary : Providers.theme.colors.outlineVariant

            Row {
                id: label
                anchors.centerIn: parent
                spacing: 4
                // A custom emoji: its picture, 20 by 20, else its shortcode
                // between colons.
                Image {
                    id: customPicture
                    objectName: "customReactionPicture"
                    visible: chip.custom && status === Image.Ready
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    source: chip.pictureSource
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                }
                Text {
                    textFormat: Text.PlainText
                    visible: !customPicture.visible
                    text: chip.modelData
                    font.pixelSize: chip.custom ? 12 : 14
                    font.family: chip.custom ? Qt.application.font.family : "Noto Color Emoji"
                    color: Providers.theme.colors.onSurface
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    visible: chip.count > 1
                    role: "labelSmall"
                    text: chip.count
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            // A custom emoji's detail sheet: a long press or a secondary
            // click, taken from the message's own menu gestures.
            TapHandler {
                enabled: chip.custom
                acceptedButtons: Qt.RightButton
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: chip.showDetail()
            }
            TapHandler {
                gesturePolicy: chip.custom ? TapHandler.ReleaseWithinBounds : TapHandler.DragThreshold
                onLongPressed: chip.showDetail()
                onTapped: reactions.chatRoom.toggleReaction(reactions.message.eventId, chip.modelData,
                                                            chip.own ? reactions.message.myReactionEventIds[chip.modelData] || "" : "")
            }
        }
    }
}
