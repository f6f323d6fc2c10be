import QtQuick
import Qt5Compat.GraphicalEffects
import Ostrel

// The room's wallpaper, cropped to cover the area, blurred and faded as its
// configuration says; nothing when there is none.
Item {
    id: wallpaper

    required property ChatRoom chatRoom
    readonly property bool shown: chatRoom.wallpaperSource.toString().length > 0

    visible: shown

    Image {
        id: picture
        objectName: "chatWallpaper"
        anchors.fill: parent
        source: wallpaper.chatRoom.wallpaperSource
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        opacity: wallpaper.chatRoom.wallpaperOpacity
        visible: wallpaper.chatRoom.wallpaperBlur <= 0
    }
    GaussianBlur {
        anchors.fill: parent
        visible: wallpaper.chatRoom.wallpaperBlur > 0
        source: picture
        radius: Math.min(64, wallpaper.chatRoom.wallpaperBlur * 2)
        samples: Math.min(129, Math.round(radius) * 2 + 1)
        deviation: wallpaper.chatRoom.wallpaperBlur
        opacity: wallpaper.chatRoom.wallpaperOpacity
    }
}
