import QtQuick
import Ostrel

// A picture that starts fitted inside the view, centred, and zooms between
// that size and three times the size at which it covers the whole view:
// by the wheel, by pinching, by a double tap (fit or twice that), and by
// the keys + and - (0 fits it again). A zoomed picture can be dragged.
Item {
    id: view
    objectName: "zoomableImage"

    property alias source: image.source
    readonly property alias status: image.status
    readonly property real pictureWidth: Math.max(1, image.implicitWidth)
    readonly property real pictureHeight: Math.max(1, image.implicitHeight)
    readonly property real fitScale: Math.min(width / pictureWidth, height / pictureHeight)
    readonly property real maxScale: 3 * Math.max(width / pictureWidth, height / pictureHeight)
    // A multiple of the fitted scale, 1 at first.
    property real zoom: 1
    readonly property real zoomScale: Math.max(fitScale, Math.min(maxScale, fitScale * zoom))

    function zoomTo(value) {
        zoom = Math.max(1, Math.min(maxScale / Math.max(fitScale, 1e-6), value))
    }

    focus: true
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Plus || event.key === Qt.Key_Equal)
            view.zoomTo(view.zoom * 1.25)
        else if (event.key === Qt.Key_Minus)
            view.zoomTo(view.zoom / 1.25)
        else if (event.key === Qt.Key_0)
            view.zoomTo(1)
        else
            return
        event.accepted = true
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: Math.max(width, image.width)
        contentHeight: Math.max(height, image.height)
        interactive: image.width > width || image.height > height
        boundsBehavior: Flickable.StopAtBounds

        Image {
            id: image
            objectName: "viewerImage"
            width: implicitWidth * view.zoomScale
            height: implicitHeight * view.zoomScale
            x: (flick.contentWidth - width) / 2
            y: (flick.contentHeight - height) / 2
            asynchronous: true
            cache: false
            smooth: true
            mipmap: true
            // Decoded at most this large, whatever the file holds.
            sourceSize: Qt.size(4096, 4096)
        }

        // Before the flickable's own handling: the wheel zooms.
        WheelHandler {
            onWheel: event => view.zoomTo(view.zoom * (event.angleDelta.y > 0 ? 1.25 : 0.8))
        }
        PinchHandler {
            property real startZoom: 1
            target: null
            onActiveChanged: if (active) startZoom = view.zoom
            onActiveScaleChanged: view.zoomTo(startZoom * activeScale)
        }
        TapHandler {
            onDoubleTapped: view.zoomTo(view.zoom > 1 ? 1 : 2)
        }
    }

    onZoomScaleChanged: {
        flick.contentX = Math.max(0, (flick.contentWidth - flick.width) / 2)
        flick.contentY = Math.max(0, (flick.contentHeight - flick.height) / 2)
    }
}
