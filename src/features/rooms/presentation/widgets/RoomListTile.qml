import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One room of the room list: picture, network mark, name, lock, muted bell
// and time, then the last message (or a direct partner's status) and the
// unread badge. A press opens the room; a secondary click asks for the
// context menu at the pointer. Held for 500 ms, the row either drags (when
// the pointer then moves: the room can be dropped on a manual space) or,
// released without moving, asks for the menu as a sheet: one gesture, one
// action. In a narrow pane the picture shrinks and the time moves down
// beside the badge, leaving the name its line, and an offline account is
// marked by an icon beside the name; narrower still the picture and the
// time go: name, time and badge never overlap.
Item {
    id: tile

    property string roomId
    property string displayName
    property string avatarUrl
    property string subtitle
    property string timeLabel
    property int unreadCount: 0
    property bool highlight: false
    property string badgeText
    property bool isEncrypted: false
    property string protocol
    // The owning account, while rows of several accounts are listed.
    property string accountMark
    // The owning account cannot reach its network for now.
    property bool accountOffline: false
    property bool muted: false
    property bool dimmed: false
    property bool selected: false
    property bool keyboardMarked: false
    property bool showBadge: true
    // The card that follows the pointer while the room is dragged.
    property Item dragCard

    // The pointer is over the row. The area's own hover is not enough: a
    // row the list takes back and gives another room keeps the hover of its
    // former place, and a row that moved under the pointer, or was pressed
    // and left, may keep it after the pointer has gone.
    property bool pointerOver: false
    function forgetPointer() { pointerOver = false }

    readonly property bool unread: unreadCount !== 0
    readonly property bool dragging: pointer.dragging
    readonly property bool narrow: width < 260
    readonly property bool tiny: width < 180
    readonly property bool timeShown: timeLabel !== "" && !tiny

    signal clicked()
    signal menuRequested(point scenePosition, bool sheet)

    implicitHeight: 72
    opacity: dragging ? 0.3 : (dimmed ? 0.5 : 1)

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 12
        color: tile.selected ? Qt.rgba(Providers.theme.colors.primaryContainer.r, Providers.theme.colors.primaryContainer.g, Providers.theme.colors.primaryContainer.b, 0.3)
             : tile.pointerOver && pointer.containsMouse ? Providers.theme.colors.surfaceContainerHigh : "transparent"
        border.width: tile.keyboardMarked ? 2 : 0
        border.color: Providers.theme.colors.primary
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: tile.narrow ? 12 : 16
        anchors.rightMargin: tile.narrow ? 12 : 16
        spacing: tile.narrow ? 8 : 12

        AvatarWidget {
            objectName: "roomAvatar"
            visible: !tile.tiny
            url: tile.avatarUrl
            name: tile.displayName
            size: tile.narrow ? 36 : 48
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.preferredWidth: 0

            RowLayout {
                spacing: 4
                Layout.fillWidth: true

                AppIcon {
                    objectName: "networkMark"
                    visible: tile.protocol === "telegram" || tile.protocol === "session"
                    name: tile.protocol === "telegram" ? "send" : "shield"
                    size: 16
                    color: Providers.theme.colors.primary
                }
                AppText {
                    objectName: "roomName"
                    role: "titleMedium"
                    text: tile.displayName
                    font.weight: tile.unread ? Font.Bold : Font.Normal
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    // What is left beside the marks and the time, whatever
                    // the name's own length.
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                }
                AppIcon {
                    visible: tile.isEncrypted
                    name: "lock"
                    size: 14
                    color: Providers.theme.colors.primary
                }
                // In a narrow pane the offline mark is an icon here, so
                // that the preview keeps its line.
                AppIcon {
                    objectName: "offlineMark"
                    visible: tile.accountOffline && tile.narrow && !tile.tiny
                    name: "cloud_off"
                    size: 14
                    color: Providers.theme.colors.error
                    Accessible.name: qsTr("offline")
                }
                AppIcon {
                    objectName: "mutedMark"
                    visible: tile.muted
                    name: "notifications_off"
                    size: 14
                    color: Providers.theme.colors.outline
                }
                RoomTime {
                    shown: tile.timeShown && !tile.narrow
                }
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                // Squeezed to nothing, a text is drawn whole, over the time
                // and the marks beside it.
                AppText {
                    objectName: "roomSubtitle"
                    role: "bodySmall"
                    text: tile.subtitle
                    color: Providers.theme.colors.outline
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    Layout.fillWidth: true
                    Layout.preferredWidth: 0
                    clip: true
                }
                // In a narrow pane the name has the first line to itself.
                RoomTime {
                    shown: tile.timeShown && tile.narrow
                }
                AppText {
                    objectName: "offlineMark"
                    visible: tile.accountOffline && !tile.narrow
                    role: "labelSmall"
                    text: qsTr("offline")
                    color: Providers.theme.colors.error
                    wrapMode: Text.NoWrap
                }
                // The first to give way where the line is short (the time and
                // the badge beside it in a narrow pane): held at its width, it
                // pushed the row's lines past the row's right edge.
                AppText {
                    objectName: "accountMark"
                    visible: tile.accountMark !== "" && !tile.tiny
                    role: "labelSmall"
                    text: tile.accountMark
                    color: Providers.theme.colors.outline
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    // Whole pixels: a filling item's width is rounded down,
                    // which cut a mark that fits.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.min(Math.ceil(implicitWidth), tile.width / 4)
                }
                UnreadBadge {
                    visible: tile.showBadge && tile.unread
                    count: tile.unreadCount
                    text: tile.badgeText
                    highlight: tile.highlight
                }
            }
        }
    }

    // Collapsed, not hidden, where it does not stand: a line whose item
    // turned visible while the list was away from the screen was not laid
    // out again, and drew the time over the name.
    component RoomTime: AppText {
        property bool shown

        objectName: "roomTime"
        role: "bodySmall"
        text: tile.timeLabel
        color: tile.unread ? Providers.theme.colors.primary : Providers.theme.colors.outline
        wrapMode: Text.NoWrap
        opacity: shown ? 1 : 0
        Layout.leftMargin: shown ? 4 : 0
        Layout.maximumWidth: shown ? Number.POSITIVE_INFINITY : 0
    }

    MouseArea {
        id: pointer

        // Set by a 500 ms hold: moving now drags, releasing opens the sheet.
        property bool held: false
        // Held and then moved a few pixels: the card follows the pointer.
        property bool dragging: false
        property point pressedAt

        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 500
        // Once held, the list must not take the pointer for scrolling.
        preventStealing: held

        onEntered: tile.pointerOver = true
        onExited: tile.pointerOver = false
        onPressed: mouse => {
            held = false
            dragging = false
            pressedAt = Qt.point(mouse.x, mouse.y)
        }
        onPressAndHold: mouse => {
            if (mouse.button !== Qt.LeftButton || !tile.dragCard)
                return
            held = true
            tile.dragCard.lift(tile, tile.roomId, tile.displayName, tile.avatarUrl, mouse.x, mouse.y)
        }
        // The card is moved here, not by the area's own dragging: that one
        // never starts in a press that began before the hold let the area
        // keep the pointer.
        onPositionChanged: mouse => {
            tile.pointerOver = containsMouse
            if (!held || !tile.dragCard)
                return
            if (!dragging && Math.abs(mouse.x - pressedAt.x) <= 4 && Math.abs(mouse.y - pressedAt.y) <= 4)
                return
            dragging = true
            tile.dragCard.follow(tile, mouse.x, mouse.y)
        }
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton) {
                tile.menuRequested(tile.mapToItem(null, mouse.x, mouse.y), false)
            } else if (held && dragging) {
                tile.dragCard.drop()
            } else if (held) {
                tile.dragCard.cancel()
                tile.menuRequested(tile.mapToItem(null, mouse.x, mouse.y), true)
            }
            dragging = false
        }
        onCanceled: {
            if (held && tile.dragCard)
                tile.dragCard.cancel()
            dragging = false
        }
        onClicked: mouse => {
            if (mouse.button === Qt.LeftButton && !held)
                tile.clicked()
        }
    }
}
