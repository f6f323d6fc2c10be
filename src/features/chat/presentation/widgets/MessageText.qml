import QtQuick
import Ostrel

// The text of a message as a row shows it: the sanitised HTML formatted body
// when it shows anything, else the plain body with its web and e-mail
// addresses made links. Links open outside the program through `LinkOpener`
// (http, https and mailto only); pictures from "mxc://" addresses come from
// `homeserver` through the authenticated image provider; code blocks are
// highlighted; spoilers show as bars until one is clicked. With `maxLines`
// the text is cut to that many lines (HTML at font size × 1.4 × maxLines, a
// plain body with an ellipsis) and "Show more" below it sets `expanded`.
//
// Its implicit width is the text's natural width, so a bubble can take
// `Math.min(implicitWidth, available)`:
//     MessageText { body: model.body; formattedBody: model.formattedBody; maxLines: 8;
//                   homeserver: ...; width: Math.min(implicitWidth, bubbleMax) }
Item {
    id: messageText

    property string body
    property string formattedBody
    // The custom-emoji spans of a plain body, drawn as their pictures.
    property var customEmoji: []
    // The base address of the current Matrix account's homeserver; empty
    // when there is none (emoticons then show their text, other pictures
    // nothing).
    property string homeserver
    // The line limit; 0 for none.
    property int maxLines: 0
    // Whether the whole text shows despite `maxLines`.
    property bool expanded: false
    property color color: Providers.theme.colors.onSurface
    property real fontPixelSize: Math.round(14 * TextScale.factor)

    readonly property bool limited: maxLines > 0 && !expanded

    // A hidden spoiler's link shows the message's spoilers; any other opens.
    function activate(link) {
        if (link === document.spoilerLink)
            document.spoilersRevealed = true
        else
            LinkOpener.open(link)
    }
    readonly property real clipHeight: fontPixelSize * 1.4 * maxLines
    // Whether the limit hides part of the text. Paragraph margins make a
    // few short lines of HTML taller than as many lines of text: a text
    // that would lose less than two lines to the cut is shown whole.
    readonly property bool clipped: limited && (content.implicitHeight > clipHeight + fontPixelSize * 1.4 * 2 || content.anyTruncated)

    // Only the text's: a cut text is wider than "Show more", and a width that
    // followed whether the text is cut would feed back into the cut.
    implicitWidth: content.naturalWidth
    implicitHeight: viewport.height + (showMore.item ? showMore.item.implicitHeight : 0)

    MessageTextDocument {
        id: document
        body: messageText.body
        formattedBody: messageText.formattedBody
        customEmoji: messageText.customEmoji
        homeserver: messageText.homeserver
        dark: Providers.theme.dark
        linkColor: Providers.theme.colors.primary
        codeBackground: Qt.rgba(Providers.theme.colors.onSurface.r, Providers.theme.colors.onSurface.g,
                                Providers.theme.colors.onSurface.b, 0.08)
    }

    Item {
        id: viewport
        width: parent.width
        // A plain body cuts itself at its last line, which may stand lower
        // than the cut of rich text (custom emoji make lines taller).
        readonly property bool cut: messageText.clipped && !(content.anyTruncated && document.kinds.length === 1 && document.kinds[0] === "plain")
        height: cut ? Math.min(content.implicitHeight, messageText.clipHeight) : content.implicitHeight
        clip: cut

        Column {
            id: content
            width: parent.width
            spacing: 4

            // Read through `children`, which changes whenever the blocks are
            // made anew (the Repeater's count may stay the same).
            readonly property real naturalWidth: {
                let widest = 0
                for (let i = 0; i < children.length; ++i)
                    widest = Math.max(widest, children[i].implicitWidth)
                return Math.ceil(widest)
            }
            readonly property bool anyTruncated: {
                for (let i = 0; i < children.length; ++i) {
                    if (children[i].item && children[i].item.truncated === true)
                        return true
                }
                return false
            }

            // One item per block, made anew only when the kinds of the
            // blocks change: a new text of the same kinds is set in place.
            Repeater {
                model: document.kinds
                delegate: Loader {
                    required property int index
                    required property string modelData
                    readonly property var block: document.blocks[index] || ({})
                    width: content.width
                    // With its width set, a Loader keeps a height it once had.
                    height: implicitHeight
                    sourceComponent: modelData === "code" || modelData === "preformatted" ? codeBlock
                                     : modelData !== "plain" ? richText
                                     : messageText.customEmoji.length > 0 ? emojiText : plainText
                }
            }
        }
    }

    // Made only under a cut text.
    Loader {
        id: showMore
        anchors.top: viewport.bottom
        active: messageText.clipped
        sourceComponent: TextButton {
            objectName: "showMore"
            leftPadding: 0
            text: qsTr("Show more")
            onClicked: messageText.expanded = true
        }
    }

    component LinkText: Text {
        wrapMode: Text.Wrap
        color: messageText.color
        font.pixelSize: messageText.fontPixelSize
        linkColor: Providers.theme.colors.primary
        onLinkActivated: link => messageText.activate(link)

        HoverHandler {
            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    Component {
        id: richText
        LinkText {
            objectName: "blockText"
            textFormat: Text.RichText
            text: parent ? parent.block.text || "" : ""
        }
    }

    // The natural width of a plain body comes from an unlimited copy: an
    // elided text reports the width it is given, not its own.
    Component {
        id: plainText
        Item {
            readonly property bool truncated: shown.truncated
            implicitWidth: natural.implicitWidth
            implicitHeight: shown.implicitHeight

            LinkText {
                id: shown
                width: parent.width
                textFormat: Text.StyledText
                text: parent.parent ? parent.parent.block.text || "" : ""
                maximumLineCount: messageText.limited ? messageText.maxLines : 1000000
                elide: messageText.limited ? Text.ElideRight : Text.ElideNone
            }
            Text {
                id: natural
                visible: false
                textFormat: Text.StyledText
                text: shown.text
                font: shown.font
            }
        }
    }

    // A plain body with custom emoji: a text edit, which tells where its
    // pictures are, with the emoji's own views laid over them (an animated
    // one plays there, its place in the text left clear). A limited one is
    // cut at its last line and ends with an ellipsis, as a plain body does.
    Component {
        id: emojiText
        Item {
            readonly property bool truncated: lineLimit.truncated
            implicitWidth: shown.implicitWidth
            implicitHeight: shown.implicitHeight

            TextEdit {
                id: shown
                objectName: "emojiText"
                width: parent.width
                readOnly: true
                selectByMouse: false
                activeFocusOnPress: false
                textFormat: TextEdit.RichText
                wrapMode: TextEdit.Wrap
                color: messageText.color
                font.pixelSize: messageText.fontPixelSize
                // Spaces as the body has them, as the plain text keeps them,
                // and links in the theme's colour, as the other texts draw
                // them. Set again when the limit goes ("Show more"): the
                // line limit cut the document itself.
                text: {
                    void messageText.limited
                    if (!parent.parent)
                        return ""
                    return "<span style=\"white-space: pre-wrap\">"
                           + (parent.parent.block.text || "").replace(/<a href=/g, "<a style=\"color: " + Providers.theme.colors.primary + "\" href=")
                           + "</span>"
                }
                onLinkActivated: link => messageText.activate(link)

                // A text edit draws the pictures it has when it lays its
                // text out, and not those that arrive later: drawn anew (a
                // colour of its own set again), it takes them in.
                function drawPicturesAnew() {
                    const kept = selectedTextColor
                    selectedTextColor = Qt.rgba(kept.r, kept.g, kept.b, kept.a === 0 ? 1 : 0)
                    selectedTextColor = kept
                }

                HoverHandler {
                    cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                }
            }
            TextLineLimit {
                id: lineLimit
                document: shown.textDocument
                maxLines: messageText.limited ? messageText.maxLines : 0
            }
            CustomEmojiPlaces {
                id: places
                document: shown.textDocument
            }
            Repeater {
                model: places.places
                delegate: CustomEmojiView {
                    required property var modelData
                    objectName: "customEmojiView"
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    emojiId: modelData.id

                    // The text's own picture of this emoji, loaded alike:
                    // once here, the text is drawn with it.
                    Image {
                        objectName: "customEmojiPicture"
                        visible: false
                        source: "image://customemoji/" + parent.modelData.id
                        onStatusChanged: if (status === Image.Ready) Qt.callLater(shown.drawPicturesAnew)
                    }
                }
            }
        }
    }

    Component {
        id: codeBlock
        CodeBlock {
            code: parent ? parent.block.code || "" : ""
            richText: parent ? parent.block.text || "" : ""
            highlighted: parent ? parent.modelData === "code" : false
        }
    }
}
