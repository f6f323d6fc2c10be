import QtQuick
import Ostrel

// The reactions under a message, one chip per key with its count (shown
// from 2); the own chips are marked, and a tap withdraws the own reaction or
// adds this one.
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
                Text {
                    text: chip.modelData
                    font.pixelSize: chip.custom ? 12 : 14
                    color: Providers.theme.colors.onSurface
                }
                AppText {
                    visible: chip.count > 1
                    role: "labelSmall"
                    text: chip.count
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            TapHandler {
                onTapped: reactions.chatRoom.toggleReaction(reactions.message.eventId, chip.modelData,
                                                            chip.own ? reactions.message.myReactionEventIds[chip.modelData] || "" : "")
            }
        }
    }
}
