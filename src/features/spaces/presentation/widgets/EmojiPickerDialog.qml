import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "Pick an emoji": the category bar, a grid of ten emoji a row and a
// search field. Picking one closes the dialog with it.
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
                required property int index
                required property string modelData
                checked: index === emojis.category && emojis.search === ""
                text: emojis.categoryEmoji(index)
                font.pixelSize: 20
                onClicked: {
                    searchField.text = ""
                    emojis.search = ""
                    emojis.category = index
                }
                ToolTip.visible: hovered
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
            model: EmojiPickerModel { id: emojis }
            delegate: AbstractButton {
                required property string emoji
                required property string name
                objectName: "emoji_" + name
                width: 35
                height: 35
                onClicked: {
                    dialog.picked(emoji)
                    dialog.close()
                }
                contentItem: Text {
                    text: emoji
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
            onTextEdited: emojis.search = text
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
