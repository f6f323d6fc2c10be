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
                       : content.kind === "sticker" || content.kind === "image" ? picture
                       : content.kind === "video" ? video : content.kind === "audio" ? voice : content.kind === "animation" ? animation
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
        id: picture
        Item {
            readonly property real scale: Math.min(1, Math.min(content.maxWidth, 320) / Math.max(1, content.message.mediaWidth || 240))
            implicitWidth: content.kind === "sticker" ? 128 : Math.max(48, (content.message.mediaWidth || 240) * scale)
            implicitHeight: content.kind === "sticker" ? 128 : Math.max(48, (content.message.mediaHeight || 180) * scale)

            Image {
                id: image
                objectName: "messageImage"
                anchors.fill: parent
                source: content.chatRoom.mediaSource(content.message.mediaUrl || "", 320, 320)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
            }
            Rectangle {
                anchors.fill: parent
                visible: image.status !== Image.Ready
                radius: 8
                color: Providers.theme.colors.surfaceContainer
                AppIcon { anchors.centerIn: parent; name: "image"; color: Providers.theme.colors.outline }
            }
        }
    }

    Component { id: video; VideoContent { message: content.message; chatRoom: content.chatRoom } }
    Component { id: voice; VoiceMessagePlayer { message: content.message } }
    Component { id: animation; AnimationContent { message: content.message } }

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
