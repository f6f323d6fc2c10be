import QtQuick
import Ostrel

// The emoji of a verification, to compare with those the other device
// shows: centred rows of cells 80 px wide, each the emoji over its name, in
// the order given, with the warning below.
Column {
    id: widget

    // Each a map of "emoji" and "name".
    property var emojis: []
    readonly property int cellWidth: 80
    readonly property int gap: 8
    readonly property int perRow: Math.max(1, Math.floor((width + gap) / (cellWidth + gap)))

    AppText {
        width: widget.width
        text: qsTr("Compare the emojis on both devices")
    }
    Item { width: 1; height: 16 }
    Column {
        width: widget.width
        spacing: widget.gap

        Repeater {
            model: Math.ceil(widget.emojis.length / widget.perRow)

            Row {
                required property int index

                anchors.horizontalCenter: parent.horizontalCenter
                spacing: widget.gap

                Repeater {
                    model: widget.emojis.slice(index * widget.perRow, (index + 1) * widget.perRow)

                    Column {
                        objectName: "sasEmoji"

                        required property var modelData
                        readonly property string name: modelData.name

                        width: widget.cellWidth
                        spacing: 4

                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.emoji
                            // The colour font, or some symbols fall back to a black
                            // outline that cannot be seen on the dark theme.
                            font.family: "Noto Color Emoji"
                            font.pixelSize: 32
                        }
                        AppText {
                            width: parent.width
                            role: "bodySmall"
                            horizontalAlignment: Text.AlignHCenter
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            text: modelData.name
                        }
                    }
                }
            }
        }
    }
    Item { width: 1; height: 8 }
    AppText {
        width: widget.width
        role: "bodySmall"
        horizontalAlignment: Text.AlignHCenter
        color: Providers.theme.colors.error
        text: qsTr("If they don't match, someone may be intercepting your communication.")
    }
}
