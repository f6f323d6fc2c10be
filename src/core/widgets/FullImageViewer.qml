import QtQuick
import QtQuick.Controls
import Ostrel

// A picture at full size over the window, fitted inside it, to pinch and
// pan; a tap on it closes the viewer. While it loads a progress ring shows,
// and when it cannot be loaded the initials of `name`.
Popup {
    id: viewer

    property string url
    property string name

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent.width - 48
    height: parent.height - 48
    modal: true
    background: null
    Overlay.modal: Scrim {}

    Flickable {
        id: zoom
        anchors.fill: parent
        contentWidth: width * picture.scale
        contentHeight: height * picture.scale
        clip: true

        Image {
            id: picture
            width: zoom.width
            height: zoom.height
            fillMode: Image.PreserveAspectFit
            source: viewer.opened && viewer.url.length > 0 ? "image://media/" + encodeURIComponent(viewer.url) : ""
            transformOrigin: Item.TopLeft
            PinchHandler { target: picture; minimumScale: 1; maximumScale: 5 }
            TapHandler { onTapped: viewer.close() }
        }
    }
    BusyIndicator { anchors.centerIn: parent; running: picture.status === Image.Loading }
    AvatarWidget {
        anchors.centerIn: parent
        visible: picture.status === Image.Error
        name: viewer.name
        size: 200
    }
}
