import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The row of the IRC layout: time, sender and content side by side, every
// message left-aligned, without pictures or receipt marks.
Item {
    id: row
    objectName: "ircRow"

    property var message
    property bool showSender
    property ChatRoom chatRoom
    property var config
    readonly property bool isMedia: message.contentKind !== "text" && message.contentKind !== "redacted"
                                    && message.contentKind !== "unreadable"
    readonly property string monospace: "monospace"

    signal expandRequested(var message)
    signal menuRequested(point scenePosition, bool sheet)

    implicitHeight: (showSender ? config.groupTopGap : config.inGroupGap) + line.implicitHeight
                    + (reactions.active ? reactions.height : 0)

    MessageMenuTapHandler { onMenuRequested: (scenePosition, sheet) => row.menuRequested(scenePosition, sheet) }

    // A message naming the user stands out from the others'.
    Rectangle {
        objectName: "mentionTint"
        visible: row.message.mentionsMe
        anchors.fill: parent
        color: Providers.theme.colors.tertiaryContainer
        radius: 4
    }

    RowLayout {
        id: line
        y: row.showSender ? row.config.groupTopGap : row.config.inGroupGap
        width: row.width
        spacing: 0

        AppText {
            role: "labelSmall"
            color: Providers.theme.colors.outline
            font.family: row.monospace
            text: row.message.ircTimeText
            Layout.preferredWidth: 48
            Layout.alignment: Qt.AlignTop
        }
        AppText {
            objectName: "senderName"
            role: "labelSmall"
            font.weight: Font.Bold
            color: Providers.theme.colors.primary
            text: row.showSender ? row.message.senderDisplayName : ""
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            Layout.preferredWidth: 100
            Layout.maximumWidth: 100
            Layout.alignment: Qt.AlignTop
            TapHandler {
                enabled: row.showSender
                onTapped: ApplicationWindow.window.roomForms.openUserProfile(row.message.senderId)
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            AppText {
                visible: row.message.replyToBody !== undefined && row.message.replyToBody !== null
                role: "bodySmall"
                font.italic: true
                color: Providers.theme.colors.outline
                text: "> " + (row.message.replyToSenderName || qsTr("Unknown")) + ": " + (row.message.replyToBody || "")
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
            // Text runs across the column; a picture, sticker, file or
            // player keeps its own size at the column's start, as in the
            // bubble rows.
            Item {
                implicitHeight: content.implicitHeight
                Layout.fillWidth: true

                MessageContent {
                    id: content
                    width: row.isMedia ? Math.min(implicitWidth, parent.width) : parent.width
                    message: row.message
                    chatRoom: row.chatRoom
                    maxWidth: row.width - 148
                    lineLimit: 0
                    expandable: false
                    showsLinkPreview: false
                    onExpandRequested: row.expandRequested(row.message)
                }
            }
            RowLayout {
                visible: row.message.isEdited || row.message.isEncrypted
                spacing: 4
                EncryptionMark { visible: row.message.isEncrypted; verified: row.message.senderVerified; size: 10 }
                AppText {
                    visible: row.message.isEdited
                    role: "labelSmall"
                    font.italic: true
                    color: Providers.theme.colors.outline
                    text: qsTr("edited")
                }
            }
            RowLayout {
                id: failedLine
                visible: row.message.isOwn && row.message.status === MessageStatus.Failed
                spacing: 4
                AppText {
                    objectName: "failedMark"
                    role: "labelSmall"
                    color: Providers.theme.colors.error
                    text: qsTr("Failed to send")
                }
                Loader {
                    active: failedLine.visible
                    sourceComponent: FailedSendActions { chatRoom: row.chatRoom; eventId: row.message.eventId }
                }
            }
        }
    }

    Loader {
        id: reactions
        active: row.message.hasReactions
        x: 148
        y: line.y + line.height
        width: row.width - 148
        sourceComponent: ReactionsRow {
            message: row.message
            chatRoom: row.chatRoom
        }
    }
}
