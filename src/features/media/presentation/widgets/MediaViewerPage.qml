import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The frame of the media viewers: a black title bar with the white `title`
// and back arrow over a black body.
Page {
    id: page


    background: Rectangle { color: "black" }
    header: ToolBar {
        implicitHeight: 64
        background: Rectangle { color: "black" }
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 8
            ToolButton {
                objectName: "viewerBackButton"
                contentItem: AppIcon { name: "arrow_back"; color: "white" }
                Accessible.name: qsTr("Back")
                onClicked: Providers.router.back()
                FocusRing {}
            }
            AppText {
                role: "titleLarge"
                color: "white"
                text: page.title
                Layout.fillWidth: true
            }
        }
    }
}
