import QtQuick
import Ostrel

// A line of white text in the middle of a viewer's body.
AppText {
    objectName: "viewerMessage"
    anchors.centerIn: parent
    width: parent.width - 32
    color: "white"
    horizontalAlignment: Text.AlignHCenter
}
