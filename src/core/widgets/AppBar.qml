import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A flat top bar on the surface colour; it takes the tint of elevation 1 while
// content is scrolled under it. Titles start at the leading edge.
ToolBar {
    id: bar

    property string title
    property bool scrolledUnder: false
    default property alias actions: actionRow.data
    property alias leading: leadingSlot.data

    implicitHeight: 64
    background: Rectangle {
        color: bar.scrolledUnder ? Providers.theme.colors.surfaceContainer : Providers.theme.colors.surface
        Behavior on color { ColorAnimation { duration: 150 } }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 8

        Item {
            id: leadingSlot
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
        AppText {
            objectName: "barTitle"
            role: "titleLarge"
            text: bar.title
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            Layout.fillWidth: true
        }
        RowLayout {
            id: actionRow
            spacing: 0
        }
    }
}
