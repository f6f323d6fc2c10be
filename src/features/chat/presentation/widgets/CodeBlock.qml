import QtQuick
import QtQuick.Controls
import Ostrel

// A block of code in monospace at 13 px that scrolls sideways and does not
// wrap. `highlighted`: in the syntax theme's colours (Atom One Dark or Light,
// with the program's theme), corners of 8 px and a copy button that shows a
// check mark for 2 seconds after a copy; otherwise a "pre" without code: on a
// light wash of the text colour, corners of 4 px, selectable.
Item {
    id: block

    property string code
    // The code as Qt rich text (highlighted or not).
    property string richText
    property bool highlighted: true
    property bool copied: false

    readonly property bool dark: Providers.theme.dark
    readonly property real padding: highlighted ? 12 : 8

    implicitWidth: codeText.implicitWidth + 2 * padding
    implicitHeight: codeText.implicitHeight + 2 * padding

    function copy() {
        if (copied)
            return
        clipboardText.text = code
        clipboardText.selectAll()
        clipboardText.copy()
        copied = true
        copiedTimer.restart()
    }

    Rectangle {
        anchors.fill: parent
        radius: block.highlighted ? 8 : 4
        color: block.highlighted ? (block.dark ? "#282c34" : "#fafafa")
                                 : Qt.rgba(Providers.theme.colors.onSurface.r, Providers.theme.colors.onSurface.g,
                                           Providers.theme.colors.onSurface.b, 0.08)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: block.padding
        contentWidth: codeText.implicitWidth
        contentHeight: codeText.implicitHeight
        flickableDirection: Flickable.HorizontalFlick
        // Only a block wider than the row takes drags and wheel turns; the
        // others leave them to the message list.
        interactive: contentWidth > width
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

        TextEdit {
            id: codeText
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.NoWrap
            text: block.richText
            font.family: "monospace"
            font.pixelSize: 13
            color: block.highlighted ? (block.dark ? "#abb2bf" : "#383a42") : Providers.theme.colors.onSurface
            selectionColor: Providers.theme.colors.primary
        }
    }

    Timer {
        id: copiedTimer
        interval: 2000
        onTriggered: block.copied = false
    }

    AbstractButton {
        id: copyButton
        objectName: "copyButton"
        visible: block.highlighted
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 4
        padding: 4
        Accessible.name: block.copied ? qsTr("Copied") : qsTr("Copy code")
        onClicked: block.copy()

        contentItem: AppIcon {
            name: block.copied ? "check" : "content_copy"
            size: 16
            color: block.copied ? "#4caf50" : (block.dark ? Qt.rgba(1, 1, 1, 0.7) : Qt.rgba(0, 0, 0, 0.54))
        }
        background: Rectangle {
            radius: 6
            color: block.dark ? "#282c34" : "#fafafa"
        }

        FocusRing {}
    }

    // The clipboard, reached through a text edit that is never shown.
    TextEdit {
        id: clipboardText
        visible: false
    }
}
