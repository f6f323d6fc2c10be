import QtQuick
import QtQuick.Layouts
import Ostrel

// What a message holds, by its kind: the deleted mark, a sticker or image,
// a file, voice, animation or video chip, or else its text, which opens the
// expanded view when tapped.
Item {
    id: content

    property var message
    property ChatRoom chatRoom
    property real maxWidth: 400
    // Lines of text shown; 0 for all.
    property int lineLimit: 8
    property bool expandable: true
    readonly property string kind: message.isRedacted ? "redacted"
                                   : message.eventType === "m.sticker" ? "sticker"
                                   : ["m.image", "m.file", "m.audio", "m.animation", "m.video"].indexOf(message.messageType) >= 0
                                     ? message.messageType.slice(2) : "text"

    signal expandRequested()

    implicitWidth: shown.item ? shown.item.implicitWidth : 0
    implicitHeight: shown.item ? shown.item.implicitHeight : 0

    Loader {
        id: shown
        width: content.width
        sourceComponent: content.kind === "redacted" ? redacted
                       : content.kind === "sticker" ? sticker
                       : content.kind === "image" ? image
                       : content.kind === "file" ? file
                       : content.kind === "text" ? text : chip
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
        id: text
        MessageText {
            objectName: "messageText"
            body: content.message.body
            formattedBody: content.message.formattedBody || ""
            homeserver: content.chatRoom.homeserver
            maxLines: content.lineLimit
            width: Math.min(implicitWidth, content.maxWidth)
            TapHandler {
                enabled: content.expandable
                onTapped: content.expandRequested()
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

    Component {
        id: chip
        RowLayout {
            objectName: "fileChip"
            spacing: 8
            AppIcon {
                name: ({ file: "insert_drive_file", audio: "mic", video: "movie", animation: "gif" })[content.kind]
                color: Providers.theme.colors.primary
            }
            ColumnLayout {
                spacing: 0
                AppText {
                    text: content.message.body
                    elide: Text.ElideMiddle
                    wrapMode: Text.NoWrap
                    Layout.maximumWidth: Math.max(80, content.maxWidth - 40)
                }
                AppText {
                    visible: text.length > 0
                    role: "bodySmall"
                    color: Providers.theme.colors.outline
                    text: content.message.fileSize ? Math.max(1, Math.round(content.message.fileSize / 1024)) + " KB" : ""
                }
            }
        }
    }
}
