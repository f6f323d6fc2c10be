import QtQuick
import QtQuick.Layouts
import Ostrel

// What a message holds, by its kind: the deleted mark, "Unable to decrypt"
// with the reason, a sticker, image, file, video, voice message or
// animation, or else its text, which opens the expanded view when tapped,
// with the preview card of its first web address under it.
Item {
    id: content

    property var message
    property ChatRoom chatRoom
    property real maxWidth: 400
    // Lines of text shown; 0 for all.
    property int lineLimit: 8
    property bool expandable: true
    property bool showsLinkPreview: true
    readonly property string kind: message.contentKind

    signal expandRequested()

    implicitWidth: shown.item ? shown.item.implicitWidth : 0
    implicitHeight: shown.item ? shown.item.implicitHeight : 0

    Loader {
        id: shown
        width: content.width
        sourceComponent: content.kind === "redacted" ? redacted
                       : content.kind === "unreadable" ? unreadable
                       : content.kind === "sticker" ? sticker
                       : content.kind === "image" ? image
                       : content.kind === "file" ? file
                       : content.kind === "video" ? video : content.kind === "audio" ? voice : content.kind === "animation" ? animation
                       : text
    }

    Component {
        id: redacted
        AppText {
            objectName: "redactedText"
            font.italic: true
            color: Providers.theme.colors.onSurfaceVariant
            text: qsTr("This message was deleted")
        }
    }

    Component {
        id: unreadable
        RowLayout {
            objectName: "unreadableMessage"
            spacing: 8
            width: Math.min(implicitWidth, content.maxWidth)
            AppIcon {
                name: "lock_outline"
                size: 18
                color: Providers.theme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: 2
                Layout.maximumWidth: content.maxWidth - 26
                AppText {
                    font.italic: true
                    color: Providers.theme.colors.onSurfaceVariant
                    text: qsTr("Unable to decrypt")
                }
                AppText {
                    objectName: "unreadableReason"
                    role: "bodySmall"
                    color: Providers.theme.colors.outline
                    text: content.message.unreadableReason || ""
                    wrapMode: Text.Wrap
                    Layout.maximumWidth: content.maxWidth - 26
                }
            }
        }
    }

    Component {
        id: text
        Column {
            spacing: 6
            MessageText {
                objectName: "messageText"
                body: content.message.body
                formattedBody: content.message.formattedBody || ""
                customEmoji: content.message.customEmoji || []
                homeserver: content.chatRoom.homeserver
                maxLines: content.lineLimit
                width: Math.min(implicitWidth, content.maxWidth)
                TapHandler {
                    enabled: content.expandable
                    onTapped: content.expandRequested()
                }
            }
            // Made only for a text with a web address: most have none.
            Loader {
                id: linkPreview
                readonly property string url: content.showsLinkPreview ? content.chatRoom.firstWebAddress(content.message.body) : ""
                active: url !== ""
                visible: !!item && item.shown
                width: Math.min(400, content.maxWidth)
                sourceComponent: LinkPreviewCard {
                    url: linkPreview.url
                    maxWidth: content.maxWidth
                }
            }
        }
    }

    Component {
        id: sticker
        StickerContent { message: content.message; chatRoom: content.chatRoom }
    }

    Component {
        id: image
        ImageContent { message: content.message; chatRoom: content.chatRoom }
    }

    Component {
        id: file
        FileChip { message: content.message; maxWidth: content.maxWidth }
    }

    Component { id: video; VideoContent { message: content.message; chatRoom: content.chatRoom } }
    Component { id: voice; VoiceMessagePlayer { message: content.message } }
    Component { id: animation; AnimationContent { message: content.message } }
}
