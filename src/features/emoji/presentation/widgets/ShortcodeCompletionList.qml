import QtQuick
import QtQuick.Controls
import Ostrel

// The floating list of shortcode completions above a text field: its
// bottom-left corner on the field's top-left, at most 280 wide and 240 high,
// one row per emoji with its picture and ":shortcode:". The field keeps the
// keyboard (it hands the picking keys to `completion`); a click picks a row.
Popup {
    id: list
    objectName: "shortcodeCompletionList"

    required property EmojiAutocomplete completion
    signal picked(int index)

    visible: completion.shown
    y: -height
    width: Math.min(280, parent ? parent.width : 280)
    height: Math.min(240, rows.contentHeight + topPadding + bottomPadding)
    padding: 4
    focus: false
    modal: false
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 12
        color: Providers.theme.colors.surfaceContainerHigh
        border.width: 0.5
        border.color: Providers.theme.colors.outlineVariant
    }

    contentItem: ListView {
        id: rows
        clip: true
        interactive: contentHeight > height
        model: list.completion.results
        currentIndex: list.completion.currentIndex
        delegate: ItemDelegate {
            id: row
            required property int index
            required property string shortcode
            required property string url
            objectName: "completion_" + shortcode
            width: ListView.view.width
            height: 40
            highlighted: ListView.isCurrentItem
            hoverEnabled: true
            focusPolicy: Qt.NoFocus
            onHoveredChanged: if (hovered) list.completion.currentIndex = index
            onClicked: list.picked(index)
            background: Rectangle {
                radius: 8
                color: row.highlighted ? Providers.theme.colors.secondaryContainer : "transparent"
            }
            contentItem: Row {
                spacing: 10
                Item {
                    width: 28
                    height: 28
                    anchors.verticalCenter: parent.verticalCenter
                    Image {
                        id: preview
                        anchors.fill: parent
                        source: row.url
                        sourceSize: Qt.size(56, 56)
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    AppIcon {
                        anchors.centerIn: parent
                        visible: preview.status !== Image.Ready
                        name: "image"
                        size: 20
                        color: Providers.theme.colors.onSurfaceVariant
                    }
                }
                AppText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: row.width - 28 - 10 - row.leftPadding - row.rightPadding
                    text: ":" + row.shortcode + ":"
                    elide: Text.ElideRight
                    color: row.highlighted ? Providers.theme.colors.onSecondaryContainer : Providers.theme.colors.onSurface
                }
            }
        }
    }
}
