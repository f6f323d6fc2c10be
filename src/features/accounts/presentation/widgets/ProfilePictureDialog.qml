import QtQuick
import QtQuick.Controls
import Ostrel

// The profile picture at up to 400 by 400, zoomable with the wheel or a
// pinch and movable by dragging; the name's initials when there is no
// picture or it fails to load.
Popup {
    id: dialog
    objectName: "profilePictureDialog"

    property string name
    property string avatarUrl

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(400, parent.width - 48)
    height: width
    modal: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    background: Rectangle {
        radius: 12
        color: Providers.theme.colors.surfaceContainerHigh
    }

    contentItem: Item {
        clip: true

        Flickable {
            id: view
            anchors.fill: parent
            visible: picture.status === Image.Ready
            contentWidth: width * zoom.scale
            contentHeight: height * zoom.scale

            Image {
                id: picture
                width: view.contentWidth
                height: view.contentHeight
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false // as every account picture: see AvatarWidget
                source: dialog.avatarUrl.length > 0 ? "image://media/" + encodeURIComponent(dialog.avatarUrl) : ""
            }
            QtObject {
                id: zoom
                property real scale: 1
            }
            WheelHandler {
                onWheel: event => zoom.scale = Math.min(4, Math.max(1, zoom.scale * (event.angleDelta.y > 0 ? 1.1 : 0.9)))
            }
            PinchHandler {
                target: null
                onActiveScaleChanged: zoom.scale = Math.min(4, Math.max(1, activeScale))
            }
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: picture.status === Image.Loading
            visible: running
        }
        AvatarWidget {
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready && picture.status !== Image.Loading
            size: 200
            name: dialog.name
        }
    }
}
