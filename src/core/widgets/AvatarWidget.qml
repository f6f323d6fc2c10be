import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Ostrel

// A user's or room's picture, `size` by `size`, clipped to a circle or to a
// square whose corners are rounded by a fifth of its size. The name's
// initials, on a colour derived from the name, stand in when there is no
// picture, while it loads and when it fails. An http(s) picture comes through
// the authenticated, disk-cached image provider.
Item {
    id: avatar

    property string url
    property string name
    property real size: 40
    // The avatar-shape setting: a circle, or the rounded square when true.
    property bool roundedSquare: Providers.settings.value.avatarShape === Settings.RoundedSquare
    // Whether a tap emits `tapped`.
    property bool tappable: false

    signal tapped()

    readonly property real cornerRadius: size * (roundedSquare ? 0.2 : 0.5)
    readonly property bool showsPicture: picture.status === Image.Ready
    // Material 500 shades: red, pink, purple, deep purple, indigo, blue, teal,
    // green, orange, brown.
    readonly property var initialsColors: ["#F44336", "#E91E63", "#9C27B0", "#673AB7", "#3F51B5",
                                           "#2196F3", "#009688", "#4CAF50", "#FF9800", "#795548"]

    // A hash of the name that is the same on every run, so that a person
    // keeps their colour.
    function colorIndex(text) {
        let hash = 0
        for (let i = 0; i < text.length; ++i)
            hash = (hash * 31 + text.charCodeAt(i)) | 0
        return Math.abs(hash) % initialsColors.length
    }

    function pictureSource(address) {
        if (address.length === 0)
            return ""
        if (/^https?:\/\//i.test(address))
            return "image://media/" + encodeURIComponent(address)
        return address
    }

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "avatarInitials"
        anchors.fill: parent
        radius: avatar.cornerRadius
        visible: !avatar.showsPicture
        color: {
            const base = Qt.color(avatar.initialsColors[avatar.colorIndex(avatar.name)])
            return Qt.rgba(base.r, base.g, base.b, 0.8)
        }

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: StringX.initials(avatar.name)
            color: "white"
            font.pixelSize: Math.max(1, Math.round(avatar.size * 0.38 * TextScale.factor))
            font.weight: Font.DemiBold
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        visible: false
        source: avatar.pictureSource(avatar.url)
        sourceSize: Qt.size(Math.ceil(avatar.size * Screen.devicePixelRatio), Math.ceil(avatar.size * Screen.devicePixelRatio))
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        // Held only while shown, never in the engine's shared cache: a
        // signed-out account's pictures must not stay in memory, nor be
        // shown again without its credentials.
        cache: false
    }

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: avatar.cornerRadius
        visible: false
    }

    // Made only once a picture has loaded: long lists of rooms and people
    // without pictures pay nothing for it.
    Loader {
        anchors.fill: parent
        active: avatar.showsPicture
        sourceComponent: OpacityMask {
            objectName: "avatarPicture"
            source: picture
            maskSource: mask
        }
    }

    TapHandler {
        enabled: avatar.tappable
        onTapped: avatar.tapped()
    }
}
