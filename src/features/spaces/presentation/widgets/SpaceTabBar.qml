import QtQuick
import QtQuick.Controls
import Ostrel

// The chats mode's row of spaces: one chip per active space, the space in
// effect marked; choosing a chip selects its space. Nothing without spaces.
ListView {
    id: bar
    objectName: "spaceTabBar"

    visible: count > 0
    implicitHeight: count > 0 ? 40 : 0
    orientation: ListView.Horizontal
    spacing: 6
    leftMargin: 12
    rightMargin: 12
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: SpaceRailModel { source: Providers.spaceRail }

    // Buttons (not bare AbstractButtons), so that Return presses them as Space does.
    delegate: ToolButton {
        id: chip

        required property var spaceId
        required property string name
        required property string emoji
        required property bool selected

        objectName: "spaceTab_" + name
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        implicitHeight: 32
        implicitWidth: chipRow.implicitWidth + 24
        padding: 0
        checked: selected
        onClicked: Providers.spaceActions.select(spaceId)

        background: Rectangle {
            radius: 8
            color: chip.selected ? Providers.theme.colors.secondaryContainer : "transparent"
            border.width: chip.selected ? 0 : 1
            border.color: Providers.theme.colors.outline
        }
        contentItem: Row {
            id: chipRow
            spacing: 4
            leftPadding: 12
            Text {
                textFormat: Text.PlainText
                visible: chip.emoji !== ""
                text: chip.emoji
                font.family: "Noto Color Emoji"
                font.pixelSize: 14
                anchors.verticalCenter: parent.verticalCenter
            }
            AppText {
                role: "labelLarge"
                text: chip.name
                color: chip.selected ? Providers.theme.colors.onSecondaryContainer : Providers.theme.colors.onSurfaceVariant
                wrapMode: Text.NoWrap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        FocusRing {}
    }
}
