import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A space's menu, a popup at the pointer: the rooms of a manual space,
// emoji, picture, wallpaper, name and deletion, each entry asking the rail for its
// dialog.
Popup {
    id: menu
    objectName: "spaceMenu"

    property var space: null
    property var entries: []

    signal renameRequested(var space)
    signal emojiRequested(var space)
    signal pictureRequested(var space)
    signal deleteRequested(var space)

    function openFor(entry, scenePosition) {
        space = {
            spaceId: entry.spaceId, name: entry.name, emoji: entry.emoji,
            hasPicture: entry.hasPicture, isMatrixSpace: entry.isMatrixSpace
        }
        const list = []
        if (entry.isManual)
            list.push({ action: "add_rooms", text: qsTr("Add rooms"), icon: "playlist_add" })
        list.push({ action: "set_emoji", text: qsTr("Set emoji"), icon: "emoji_emotions" })
        if (entry.emoji !== "")
            list.push({ action: "remove_emoji", text: qsTr("Remove emoji"), icon: "emoji_emotions" })
        list.push({ action: "change_picture", text: qsTr("Change picture"), icon: "image" })
        if (entry.hasPicture)
            list.push({ action: "remove_picture", text: qsTr("Remove picture"), icon: "hide_image" })
        list.push({ action: "set_wallpaper", text: qsTr("Set wallpaper"), icon: "wallpaper" })
        list.push({ action: "rename", text: qsTr("Rename"), icon: "edit" })
        list.push({ action: "delete", text: qsTr("Delete"), icon: "delete_outline", danger: true })
        entries = list
        const inWindow = parent.mapFromItem(null, scenePosition.x, scenePosition.y)
        x = inWindow.x
        y = inWindow.y
        open()
    }

    function handle(action) {
        if (action === "add_rooms")
            ApplicationWindow.window.roomForms.openRoomPicker(space.spaceId)
        else if (action === "set_emoji")
            emojiRequested(space)
        else if (action === "remove_emoji")
            Providers.spaceActions.removeEmoji(space.spaceId)
        else if (action === "change_picture")
            pictureRequested(space)
        else if (action === "remove_picture")
            Providers.spaceActions.removePicture(space.spaceId)
        else if (action === "set_wallpaper")
            ApplicationWindow.window.showWallpaperPickerSheet("space:" + space.spaceId)
        else if (action === "rename")
            renameRequested(space)
        else if (action === "delete")
            deleteRequested(space)
    }

    parent: Overlay.overlay
    margins: 8
    padding: 0
    topPadding: 8
    bottomPadding: 8
    width: 220
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle {
        radius: 4
        color: Providers.theme.colors.surfaceContainer
        border.width: 1
        border.color: Providers.theme.colors.outlineVariant
    }
    contentItem: ColumnLayout {
        spacing: 0

        Repeater {
            model: menu.entries

            delegate: ItemDelegate {
                required property var modelData

                objectName: "spaceMenu_" + modelData.action
                implicitHeight: 48
                leftPadding: 16
                rightPadding: 16
                background: Rectangle {
                    color: parent.hovered || parent.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                }
                Layout.fillWidth: true
                onClicked: {
                    menu.close()
                    menu.handle(modelData.action)
                }
                contentItem: RowLayout {
                    spacing: 8
                    AppIcon {
                        name: modelData.icon
                        size: 18
                        color: modelData.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurfaceVariant
                    }
                    AppText {
                        role: "bodyLarge"
                        text: modelData.text
                        color: modelData.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurface
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
