import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ostrel

// The settings row of the global chat wallpaper: whether one is set, with a
// small picture of it drawn as chats draw it; a tap (or Space or Return)
// opens the wallpaper picker for "global".
ListTile {
    id: row
    objectName: "wallpaperSettingsRow"

    focusPolicy: Qt.StrongFocus
    title: qsTr("Chat wallpaper")
    subtitle: global.hasWallpaper ? qsTr("Custom wallpaper set") : qsTr("No wallpaper")
    onClicked: ApplicationWindow.window.showWallpaperPickerSheet("global")
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    WallpaperScopeEditor {
        id: global
        scope: "global"
    }

    leading: AppIcon { name: "wallpaper"; color: Providers.theme.colors.onSurfaceVariant }
    trailing: Item {
        objectName: "wallpaperThumbnail"
        visible: global.hasWallpaper
        implicitWidth: 48
        implicitHeight: 36
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: 48; height: 36; radius: 4 }
        }

        WallpaperImage {
            anchors.fill: parent
            source: global.source
            pictureOpacity: global.opacity
            blur: global.blur
        }
    }
}
