import QtQuick
import Qt5Compat.GraphicalEffects

// A wallpaper picture cropped to cover the item, blurred with the Gaussian
// sigma `blur` (not at all at 0) and drawn at `pictureOpacity`.
Item {
    id: wallpaper

    property url source
    property real pictureOpacity: 1
    property real blur: 0
    // The object name of the picture itself, for tests.
    property string pictureName

    Image {
        id: picture
        objectName: wallpaper.pictureName
        anchors.fill: parent
        source: wallpaper.source
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        opacity: wallpaper.pictureOpacity
        visible: wallpaper.blur <= 0
    }
    GaussianBlur {
        anchors.fill: parent
        visible: wallpaper.blur > 0
        source: picture
        radius: Math.min(64, wallpaper.blur * 2)
        samples: Math.min(129, Math.round(radius) * 2 + 1)
        deviation: wallpaper.blur
        opacity: wallpaper.pictureOpacity
    }
}
