import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The input bar under a room's messages: the reply or edit preview, the
// upload and recording bars, and the row with the attach button, the field
// (one to five lines) and the send or record button. Enter sends, Shift+Enter
// starts a line, Tab moves on to the next control; Escape leaves a reply or
// an edit; Ctrl+V also sends an image from the clipboard. The field shows the
// room's draft, which lives on in the room's composer state when the screen
// leaves the room. Controls for what the room's backend cannot send are not
// shown.
Rectangle {
    id: composer
    objectName: "messageComposer"

    required property ChatRoom chatRoom
    readonly property alias roomComposer: roomComposer
    readonly property bool hasText: field.text.trim().length > 0
    // Where the account cannot post, the composer says so in place of the
    // field and its buttons; the draft stays.
    readonly property bool writable: composer.chatRoom.writeRefusal.length === 0

    // A sticker that did not go out, with the reason for the user.
    signal sendFailed(string message)
    // Tab in the field or on the last button: the screen moves the focus on.
    signal focusStepAsked(bool forward)
    readonly property bool editing: roomComposer.mode === ComposerMode.Edit
    readonly property bool recording: roomComposer.recordingStatus === VoiceRecordStatus.Recording
                                      || roomComposer.recordingStatus === VoiceRecordStatus.Failed
                                      || roomComposer.recordingStatus === VoiceRecordStatus.Refused

    function focusField() { field.forceActiveFocus() }

    function send() {
        if (!composer.hasText)
            return
        composer.chatRoom.sendText(field.text)
    }

    // The field follows the room's draft when something other than typing
    // changed it: another room, an edit begun or ended, a send.
    function followDraft() {
        if (field.text !== roomComposer.text) {
            field.text = roomComposer.text
            field.cursorPosition = field.length
        }
        if (roomComposer.mode !== ComposerMode.Normal && !field.activeFocus)
            Qt.callLater(field.forceActiveFocus)
    }

    // The shortcode completion the user picked, typed into the field.
    function completeShortcode(index) {
        const chosen = completion.choose(index)
        if (chosen.text === undefined)
            return
        field.text = chosen.text
        field.cursorPosition = chosen.cursorPosition
        field.forceActiveFocus()
    }

    // While completions show, the arrows move among them, Tab or Return
    // picks one and Escape closes them.
    function handleCompletionKey(event) {
        if (!completion.shown)
            return false
        if (event.key === Qt.Key_Up)
            completion.moveUp()
        else if (event.key === Qt.Key_Down)
            completion.moveDown()
        else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            composer.completeShortcode(completion.currentIndex)
        else if (event.key === Qt.Key_Escape)
            completion.close()
        else
            return false
        return true
    }

    // True when the key was handled here; anything else goes on to the field.
    function handleKey(event) {
        if (composer.handleCompletionKey(event))
            return true
        // Tab goes on to the next control, as everywhere in the window: a
        // field that takes the focus as a room opens would otherwise turn
        // the user's Tab into a tab character in the message.
        if (event.key === Qt.Key_Tab && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
            composer.focusStepAsked(true)
            return true
        }
        if (event.isAutoRepeat)
            return false
        if (event.key === Qt.Key_V && (event.modifiers & Qt.ControlModifier)) {
            roomComposer.pasteImage()
            return false
        }
        if (event.key === Qt.Key_Escape && roomComposer.mode !== ComposerMode.Normal) {
            roomComposer.cancel()
            return true
        }
        if (event.key === Qt.Key_Return && !(event.modifiers & Qt.ShiftModifier)) {
            composer.send()
            return true
        }
        return false
    }

    EmojiAutocomplete {
        id: completion
    }

    RoomComposer {
        id: roomComposer
        roomId: composer.chatRoom.roomId
        onStateChanged: composer.followDraft()
        onSendFailed: message => composer.sendFailed(message)
    }

    implicitHeight: column.implicitHeight
    color: Providers.theme.colors.surface

    Rectangle {
        width: parent.width
        height: 0.5
        color: Providers.theme.colors.outlineVariant
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        ComposerPreviewBar {
            visible: roomComposer.mode !== ComposerMode.Normal
            editing: composer.editing
            senderName: roomComposer.targetSender
            body: roomComposer.targetBody
            onCancelRequested: roomComposer.cancel()
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
        }

        UploadProgressBar {
            visible: roomComposer.hasUpload
            fileName: roomComposer.uploadFileName
            status: roomComposer.uploadStatus
            error: roomComposer.uploadError
            onRetryRequested: roomComposer.retryUpload()
            onDismissRequested: roomComposer.dismissUpload()
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
        }

        RecordingBar {
            visible: composer.recording
            seconds: roomComposer.recordingSeconds
            failure: roomComposer.recordingStatus === VoiceRecordStatus.Failed ? qsTr("Voice message not sent")
                   : roomComposer.recordingStatus === VoiceRecordStatus.Refused ? roomComposer.recordingError : ""
            canSend: roomComposer.recordingStatus !== VoiceRecordStatus.Refused
            onSendRequested: {
                if (roomComposer.recordingStatus === VoiceRecordStatus.Failed)
                    Providers.voiceRecord.retry(roomComposer.roomId)
                else
                    Providers.voiceRecord.stop(roomComposer.roomId)
            }
            onCancelRequested: Providers.voiceRecord.cancel(roomComposer.roomId)
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
        }

        AppText {
            objectName: "composerWriteRefusal"
            visible: !composer.writable
            text: composer.chatRoom.writeRefusal
            color: Providers.theme.colors.onSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.margins: 16
        }

        // A plain item between the two layouts. Nested straight in the
        // column, the row was not laid out again when the buttons that
        // follow the room's capabilities came and went after its first
        // layout on the chat screen's first showing: all stood at its left
        // end, the record button on top of the others. The only layout in
        // its item, the row lays itself out.
        Item {
            visible: !composer.recording && composer.writable
            implicitHeight: inputRow.implicitHeight
            Layout.fillWidth: true
            Layout.margins: 8

            RowLayout {
                id: inputRow
                anchors.fill: parent
                spacing: 4

                ComposerButton {
                    objectName: "attachButton"
                    visible: roomComposer.canSendImage || roomComposer.canSendFile
                    iconName: "attach_file"
                    toolTip: qsTr("Attach file")
                    onClicked: attachMenu.open()
                }
                ComposerButton {
                    objectName: "stickerButton"
                    // Emoticons are text: every room takes them, stickers or not.
                    iconName: "emoji_emotions"
                    toolTip: roomComposer.canSendSticker ? qsTr("Stickers & emoji") : qsTr("Emoji")
                    onClicked: stickerSheet.open()
                }

                ScrollView {
                    id: scroller
                    readonly property real lineHeight: fieldMetrics.lineSpacing
                    Layout.fillWidth: true
                    Layout.maximumHeight: 5 * lineHeight + field.topPadding + field.bottomPadding
                    Layout.preferredHeight: field.implicitHeight

                    TextArea {
                        id: field
                        objectName: "composerField"
                        placeholderText: composer.editing ? qsTr("Edit message...") : qsTr("Message...")
                        placeholderTextColor: Providers.theme.colors.onSurfaceVariant
                        wrapMode: TextEdit.Wrap
                        color: Providers.theme.colors.onSurface
                        font.pixelSize: Math.round(15 * TextScale.factor)
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 8
                        bottomPadding: 8
                        background: null
                        onTextChanged: {
                            if (text !== roomComposer.text)
                                roomComposer.setText(text)
                            completion.update(text, cursorPosition, selectedText.length > 0)
                        }
                        onCursorPositionChanged: completion.update(text, cursorPosition, selectedText.length > 0)
                        onSelectedTextChanged: completion.update(text, cursorPosition, selectedText.length > 0)
                        Keys.onPressed: event => event.accepted = composer.handleKey(event)
                        // Escape closing completions or leaving a reply or an edit
                        // comes before the window's "back".
                        Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
                                                                           && (completion.shown || roomComposer.mode !== ComposerMode.Normal)

                        ShortcodeCompletionList {
                            completion: completion
                            onPicked: index => composer.completeShortcode(index)
                        }

                        FontMetrics {
                            id: fieldMetrics
                            font: field.font
                        }
                    }
                }

                ComposerButton {
                    objectName: "recordButton"
                    visible: !composer.hasText && !composer.editing && roomComposer.canRecord
                    iconName: "mic"
                    iconColor: Providers.theme.colors.primary
                    toolTip: qsTr("Record voice message")
                    onClicked: Providers.voiceRecord.start(roomComposer.roomId)
                    Keys.onTabPressed: composer.focusStepAsked(true)
                }
                ComposerButton {
                    objectName: "sendButton"
                    visible: composer.hasText || composer.editing || !roomComposer.canRecord
                    enabled: composer.hasText
                    iconName: composer.editing ? "check" : "send"
                    iconColor: enabled ? Providers.theme.colors.primary : Providers.theme.colors.outline
                    toolTip: composer.editing ? qsTr("Save edit") : qsTr("Send")
                    onClicked: composer.send()
                    Keys.onTabPressed: composer.focusStepAsked(true)
                }
            }
        }
    }

    // A sticker goes into the room; an emoticon is typed in at the caret; a
    // GIF the picker sent closes it.
    AdaptivePopup {
        id: stickerSheet
        objectName: "stickerSheet"
        forceSheet: true
        sheetFraction: 0.55
        handleShown: false

        Loader {
            active: stickerSheet.visible
            focus: true
            sourceComponent: StickerPicker {
                showHandle: true
                focus: true
                roomId: roomComposer.roomId
                onGifSent: stickerSheet.close()
                onSelected: (emoji, shortcode, sticker) => {
                    stickerSheet.close()
                    if (sticker) {
                        roomComposer.sendSticker(emoji)
                        return
                    }
                    field.insert(field.cursorPosition, ":" + shortcode + ": ")
                    field.forceActiveFocus()
                }
            }
        }
    }

    AttachMenu {
        id: attachMenu
        offerPhoto: roomComposer.canSendImage
        offerFile: roomComposer.canSendFile
        onPicked: (file, asImage) => asImage ? roomComposer.attachImage(file) : roomComposer.attachFile(file)
    }
}
