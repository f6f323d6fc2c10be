import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "Pick an emoji": the category bar, a grid of ten emoji a row and a
// search field. Picking one closes the dialog with it. From the keyboard:
// Up leaves the field for the grid, the arrow keys move there, Return or
// Space picks; Return in the field picks the first emoji shown.
Dialog {
    id: dialog
    objectName: "emojiPickerDialog"

    signal picked(string emoji)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 350 + leftPadding + rightPadding
    modal: true
    Overlay.modal: Scrim {}
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    title: qsTr("Pick an emoji")
    leftPadding: 8
    rightPadding: 8
    topPadding: 16
    bottomPadding: 0
    onOpened: {
        emojis.search = ""
        searchField.text = ""
        searchField.forceActiveFocus()
    }

    background: Rectangle {
        radius: 28
        color: Providers.theme.colors.surfaceContainerHigh
    }
    header: AppText {
        role: "headlineSmall"
        text: dialog.title
        padding: 24
        bottomPadding: 0
    }

    contentItem: ColumnLayout {
        spacing: 4

        ListView {
            objectName: "emojiCategories"
            orientation: ListView.Horizontal
            model: emojis.categories
            clip: true
            implicitHeight: 36
            Layout.fillWidth: true
            delegate: ToolButton {
                id: categoryTab
                required property int index
                required property string modelData
                checked: index === emojis.category && emojis.search === ""
                text: emojis.categoryEmoji(index)
                font.family: "Noto Color Emoji"
                font.pixelSize: 20
                onClicked: {
                    searchField.text = ""
                    emojis.search = ""
                    emojis.category = index
                }
                TipHold { id: categoryTip; button: categoryTab }
                ToolTip.visible: categoryTip.shown
                ToolTip.delay: 500
                ToolTip.text: modelData
            }
        }
        GridView {
            id: grid
            objectName: "emojiGrid"
            implicitHeight: 300 - 36 - 44
            Layout.fillWidth: true
            cellWidth: 35
            cellHeight: 35
            clip: true
            activeFocusOnTab: true
            highlightMoveDuration: 0
            highlight: Rectangle {
                visible: grid.activeFocus
                radius: 8
                color: Providers.theme.colors.surfaceContainerHighest
                border.width: 2
                border.color: Providers.theme.colors.primary
            }
            model: EmojiPickerModel { id: emojis }
            function pick(emoji) {
                dialog.picked(emoji)
                dialog.close()
            }
            function pickCurrent() {
                if (currentItem)
                    pick(currentItem.emoji)
            }
            Keys.onReturnPressed: pickCurrent()
            Keys.onEnterPressed: pickCurrent()
            Keys.onSpacePressed: pickCurrent()
            delegate: AbstractButton {
                required property string emoji
                required property string name
                objectName: "emoji_" + name
                width: 35
                height: 35
                // The grid is one stop for Tab; the arrow keys move in it.
                focusPolicy: Qt.NoFocus
                onClicked: grid.pick(emoji)
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: emoji
                    // Named, or a text font that also has the symbol draws
                    // it as a black outline.
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 28 * 0.8
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                ToolTip.visible: hovered
                ToolTip.delay: 500
                ToolTip.text: name
            }
        }
        TextField {
            id: searchField
            objectName: "emojiSearchField"
            placeholderText: qsTr("Search")
            onTextEdited: {
                emojis.search = text
                grid.currentIndex = 0
            }
            Keys.onUpPressed: grid.forceActiveFocus(Qt.TabFocusReason)
            Keys.onReturnPressed: {
                grid.currentIndex = 0
                grid.pickCurrent()
            }
            Keys.onEnterPressed: {
                grid.currentIndex = 0
                grid.pickCurrent()
            }
            Layout.fillWidth: true
        }
    }
    footer: DialogButtonBox {
        TextButton {
            text: qsTr("Cancel")
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        background: null
    }
}
