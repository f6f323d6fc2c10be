import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Ostrel

// One space of the rail: its swirl, its picture (faded) and its emoji or
// abbreviation, a rounded square while selected, a circle otherwise, with
// its unread badge at the top right. A manual space takes rooms dropped on
// it and lights up while a room it does not hold is over it.
Item {
    id: icon

    property var spaceId
    property string name
    property string label
    property string emoji
    property url picture
    property bool selected
    property bool isManual
    property int unreadCount
    property string badgeText
    property bool dropTarget: false
    readonly property alias content: shape

    signal roomDropped(string roomId)

    implicitWidth: 44
    implicitHeight: 44

    Item {
        id: shape
        width: 44
        height: 44
        scale: icon.dropTarget ? 1.1 : 1
        Behavior on scale { NumberAnimation { duration: 150 } }
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: shape.width
                height: shape.height
                radius: mask.radius
            }
        }

        SwirlIcon {
            anchors.fill: parent
            spaceId: icon.spaceId
            dark: Providers.theme.dark
        }
        Image {
            anchors.fill: parent
            visible: icon.picture.toString() !== ""
            source: icon.picture
            sourceSize: Qt.size(88, 88)
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            opacity: 0.55
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: icon.emoji !== "" ? icon.emoji : icon.label
            color: "white"
            font.family: icon.emoji !== "" ? "Noto Color Emoji" : Qt.application.font.family
            font.pixelSize: icon.emoji !== "" ? 22 : icon.label.length <= 1 ? 16 : icon.label.length === 2 ? 12 : icon.label.length === 3 ? 10 : 9
            font.weight: Font.Bold
            style: icon.emoji !== "" ? Text.Normal : Text.Raised
            styleColor: "#8a000000"
        }
    }
    // The shape, kept apart so that it animates between circle and square.
    Rectangle {
        id: mask
        visible: false
        radius: icon.selected ? 14 : 22
        Behavior on radius { NumberAnimation { duration: 150 } }
    }
    Rectangle {
        anchors.fill: shape
        scale: shape.scale
        visible: icon.dropTarget
        radius: mask.radius
        color: "transparent"
        border.width: 2
        border.color: Providers.theme.colors.primary
    }
    UnreadBadge {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: -4
        anchors.topMargin: -4
        visible: Providers.settings.value.showUnreadBadges && icon.unreadCount > 0
        count: icon.unreadCount
        text: icon.badgeText
    }

    DropArea {
        anchors.fill: parent
        enabled: icon.isManual
        keys: ["ostrel/room"]
        onEntered: drag => icon.dropTarget = Providers.spaceActions.acceptsRoom(icon.spaceId, drag.source.roomId)
        onExited: icon.dropTarget = false
        onDropped: drop => {
            icon.dropTarget = false
            icon.roomDropped(drop.source.roomId)
        }
    }
}
