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
            readonly property bool custom: key.custom
            readonly property string contentAddress: reactions.message.reactionUrls[modelData] || ""
            readonly property string mimeType: reactions.message.reactionMimetypes[modelData] || ""

            function showDetail() {
                if (chip.custom)
                    reactions.chatRoom.showEmojiDetail(key.shortcode, chip.contentAddress || key.address, chip.mimeType)
            }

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
                // A custom emoji: its picture, 20 by 20 (a small thumbnail
                // when fetched), else its shortcode between colons.
                ReactionKey {
                    id: key
                    key: chip.modelData
                    size: chip.custom ? 20 : 14
                    contentAddress: chip.contentAddress
                    mimeType: chip.mimeType
                    thumbnailSide: 40
                    fallbackPixelSize: 12
                    fallbackInSquare: false
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppText {
                    visible: chip.count > 1
                    role: "labelSmall"
                    text: chip.count
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            // A custom emoji's detail sheet: a long press, or a secondary
            // click for the pointer (the message menu is the bubble's).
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
