import QtQuick
import QtQuick.Layouts
import Ostrel

// What a list shows when it has nothing to show: a large icon, a title and an
// explanatory line, centred and inset 32, with an optional control (`action`,
// where used a filled button) under the texts.
Item {
    id: emptyState

    property string icon
    property string title
    property string subtitle
    property alias action: actionSlot.data

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 64)
        spacing: 0

        AppIcon {
            name: emptyState.icon
            size: 64
            color: Providers.theme.colors.outline
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "titleMedium"
            text: emptyState.title
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 16
        }
        AppText {
            role: "bodyMedium"
            text: emptyState.subtitle
            color: Providers.theme.colors.outline
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.topMargin: 8
        }
        Item {
            id: actionSlot
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
        }
    }
}
