import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The row of the modern and bubble layouts: others' messages on the left
// with the sender's picture, own messages on the right; the bubble holds
// the sender, the reply quote, the content and the footer.
Item {
    id: row
    objectName: "bubbleRow"

    property var message
    property bool showSender
    property ChatRoom chatRoom
    property var config
    readonly property bool own: message.isOwn
    readonly property bool isSticker: message.contentKind === "sticker"
    readonly property bool isPicture: isSticker || message.contentKind === "image"
    readonly property real topGap: showSender ? config.groupTopGap : config.inGroupGap
    readonly property real avatarColumn: !own && config.showAvatars ? config.avatarSize + 8 : 0
    readonly property real inset: isPicture ? 8 : 0
    readonly property real padH: isPicture ? 4 : config.bubblePaddingH
    readonly property real padV: isPicture ? 4 : config.bubblePaddingV

    signal expandRequested(var message)
    signal menuRequested(point scenePosition, bool sheet)

    function openSenderProfile() {
        ApplicationWindow.window.roomForms.openUserProfile(row.message.senderId)
    }

    readonly property bool failed: own && message.status === MessageStatus.Failed

    implicitHeight: topGap + bubbleBox.height + (reactions.active ? reactions.height + 2 : 0) + (failed ? failedActions.height : 0)

    // Beside the first of a sender's messages only.
    Loader {
        active: !row.own && row.config.showAvatars && row.showSender
        x: 0
        y: row.topGap + bubbleBox.height - height
        sourceComponent: AvatarWidget {
            objectName: "senderAvatar"
            tappable: true
            onTapped: row.openSenderProfile()
            size: row.config.avatarSize
            url: row.chatRoom.mediaSource(row.message.senderAvatarUrl || "", 64, 64)
            name: row.message.senderDisplayName
        }
    }

    Rectangle {
        id: bubbleBox
        objectName: "messageBubble"
        readonly property real maxWidth: row.width - row.avatarColumn - row.config.sideMargin
        readonly property real contentWidth: Math.min(column.implicitWidth, maxWidth - 2 * row.padH)

        x: row.own ? row.width - width : row.avatarColumn
        y: row.topGap
        width: contentWidth + 2 * row.padH
        height: column.height + 2 * row.padV
        // A message naming the user stands out from the others'.
        color: row.isSticker ? "transparent"
                             : row.own ? Providers.theme.colors.primaryContainer
                             : row.message.mentionsMe ? Providers.theme.colors.tertiaryContainer
                             : Providers.theme.colors.surfaceContainerHighest
        radius: row.config.bubbleRadius
        MessageMenuTapHandler { onMenuRequested: (scenePosition, sheet) => row.menuRequested(scenePosition, sheet) }

        // The tail: the bottom corner on the sender's side is less round.
        Rectangle {
            visible: !row.isSticker
            width: row.config.bubbleRadius
            height: row.config.bubbleRadius
            anchors.bottom: parent.bottom
            x: row.own ? parent.width - width : 0
            color: parent.color
            radius: row.config.tailRadius
        }

        ColumnLayout {
            id: column
            x: row.padH
            y: row.padV
            width: bubbleBox.contentWidth
            spacing: 2

            // The sender's name and the quote are made only where shown:
            // most rows have neither.
            Loader {
                active: !row.own && row.showSender
                visible: active
                Layout.leftMargin: row.inset
                Layout.maximumWidth: bubbleBox.maxWidth
                sourceComponent: AppText {
                    objectName: "senderName"
                    role: "labelSmall"
                    font.weight: Font.Bold
                    color: Providers.theme.colors.primary
                    text: row.message.senderDisplayName
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    TapHandler { onTapped: row.openSenderProfile() }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
            }
            Loader {
                active: row.message.replyToBody !== undefined && row.message.replyToBody !== null
                visible: active
                Layout.leftMargin: row.inset
                Layout.rightMargin: row.inset
                Layout.fillWidth: true
                Layout.maximumWidth: bubbleBox.maxWidth
                sourceComponent: ReplyQuote {
                    senderName: row.message.replyToSenderName || ""
                    body: row.message.replyToBody || ""
                }
            }
            MessageContent {
                message: row.message
                chatRoom: row.chatRoom
                maxWidth: bubbleBox.maxWidth - 2 * row.padH
                onExpandRequested: row.expandRequested(row.message)
                Layout.fillWidth: true
            }
            MessageFooter {
                message: row.message
                Layout.alignment: Qt.AlignRight
                Layout.rightMargin: row.inset
            }
        }
    }

    Loader {
        id: failedActions
        active: row.failed
        x: row.width - width
        y: reactions.y + (reactions.active ? reactions.height : 0)
        sourceComponent: FailedSendActions { chatRoom: row.chatRoom; eventId: row.message.eventId }
    }

    Loader {
        id: reactions
        active: row.message.hasReactions
        x: row.own ? row.width - width : row.avatarColumn
        y: bubbleBox.y + bubbleBox.height + 2
        // The chips flow over the width a bubble may take, from the
        // sender's side.
        width: bubbleBox.maxWidth
        sourceComponent: ReactionsRow {
            message: row.message
            chatRoom: row.chatRoom
            layoutDirection: row.own ? Qt.RightToLeft : Qt.LeftToRight
        }
    }
}
