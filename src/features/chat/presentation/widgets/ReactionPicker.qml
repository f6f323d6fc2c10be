import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The full reaction picker: a bottom sheet 55 % of the window high with an
// "Emoji" tab, the recent keys (when there are any) above the 24 fixed
// emoji, and a "Stickers" tab, the local sticker and emoji packs. A tap
// closes it and reports the key through `picked`, or the custom emoji
// through `pickedEmoji`.
AdaptivePopup {
    id: picker

    property var recentKeys: []
    property var emoji: []
    // The room reacted in: the Stickers tab offers only what it takes.
    property string roomId

    signal picked(string key)
    signal pickedEmoji(var emoji)

    function choose(key) {
        close()
        picked(key)
    }

    objectName: "reactionPicker"
    forceSheet: true
    sheetFraction: 0.55

    onAboutToShow: tabs.currentIndex = 0

    ColumnLayout {
        spacing: 0

        TabBar {
            id: tabs
            background: null
            Layout.fillWidth: true
            SheetTab { objectName: "reactionEmojiTab"; text: qsTr("Emoji") }
            SheetTab { objectName: "reactionStickersTab"; text: qsTr("Stickers") }
        }
        Rectangle {
            implicitHeight: 1
            color: Providers.theme.colors.outlineVariant
            Layout.fillWidth: true
        }
        StackLayout {
            currentIndex: tabs.currentIndex
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                contentHeight: grid.implicitHeight + 32
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: grid
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 4

                    AppText {
                        visible: picker.recentKeys.length > 0
                        role: "labelSmall"
                        text: qsTr("Recent")
                        color: Providers.theme.colors.onSurfaceVariant
                    }
                    Flow {
                        visible: picker.recentKeys.length > 0
                        spacing: 4
                        Layout.fillWidth: true
                        Repeater {
                            model: picker.recentKeys
                            delegate: KeyButton { objectName: "recentReaction_" + index; key: modelData; keySize: 24 }
                        }
                    }
                    Rectangle {
                        visible: picker.recentKeys.length > 0
                        height: 1
                        color: Providers.theme.colors.outlineVariant
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                    }
                    Flow {
                        spacing: 4
                        Layout.fillWidth: true
                        Repeater {
                            model: picker.emoji
                            delegate: KeyButton { objectName: "pickerEmoji_" + index; key: modelData; keySize: 24 }
                        }
                    }
                }
            }
            Loader {
                active: picker.visible && tabs.currentIndex === 1
                sourceComponent: StickerPicker {
                    reactionRoomId: picker.roomId
                    onSelected: emoji => {
                        picker.close()
                        picker.pickedEmoji(emoji)
                    }
                }
            }
        }
    }

    component SheetTab: TabButton {
        id: tab
        contentItem: AppText {
            text: tab.text
            role: "titleSmall"
            horizontalAlignment: Text.AlignHCenter
            color: tab.checked ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
        }
        background: Rectangle {
            color: tab.hovered || tab.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
            Rectangle {
                visible: tab.checked
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width / 2
                height: 3
                radius: 1.5
                color: Providers.theme.colors.primary
            }
        }
    }

    component KeyButton: ItemDelegate {
        id: button
        required property int index
        required property string modelData
        property string key
        property real keySize

        padding: 8
        // Reached with Tab and chosen with Return or Space, as the mouse
        // would: a delegate takes no keyboard focus of its own.
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: 8
            color: button.hovered || button.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
        }
        contentItem: ReactionKey { key: button.key; size: button.keySize }
        onClicked: picker.choose(key)
    }
}
