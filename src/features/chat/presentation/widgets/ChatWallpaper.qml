import QtQuick
import Ostrel

// The room's wallpaper, cropped to cover the area, blurred and faded as its
// configuration says; nothing when there is none.
WallpaperImage {
    id: wallpaper

    required property ChatRoom chatRoom
    readonly property bool shown: chatRoom.wallpaperSource.toString().length > 0

    visible: shown
    pictureName: "chatWallpaper"
    source: chatRoom.wallpaperSource
    pictureOpacity: chatRoom.wallpaperOpacity
    blur: chatRoom.wallpaperBlur
}
