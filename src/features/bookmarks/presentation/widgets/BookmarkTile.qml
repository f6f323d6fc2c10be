import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One saved message: an icon for its kind, the sender, the text, the room's
// name when known and the message's time. Swiped from the end towards the
// start it is removed at once; a long press asks first through
// `removeRequested`. `highlighted` marks the row of the keyboard.
SwipeDelegate {
    id: tile

    required property string eventId
    required property string roomId
    required property string roomName
    required property string senderName
    required property string displayBody
    required property string messageType
    required property var originServerTs

    signal removeRequested()

    readonly property var typeIcons: ({
        "m.image": "image",
        "m.video": "videocam",
        "m.audio": "mic_none",
        "m.file": "insert_drive_file"
    })

    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    // Three lines high with a room name, two without.
    implicitHeight: Math.max(roomName.length > 0 ? 88 : 72, implicitContentHeight + topPadding + bottomPadding)

    onPressAndHold: removeRequested()
    swipe.onCompleted: Providers.bookmarksNotifier.remove(eventId)

    background: Rectangle {
        color: tile.down ? Providers.theme.colors.surfaceContainerHighest
             : tile.hovered ? Providers.theme.colors.surfaceContainerHigh : Providers.theme.colors.surface
        border.width: tile.highlighted ? 2 : 0
        border.color: Providers.theme.colors.primary
    }

    swipe.right: Rectangle {
        objectName: "bookmarkSwipeBackground"
        width: tile.width
        height: tile.height
        anchors.right: parent.right
        color: Providers.theme.colors.error

        AppIcon {
            name: "delete_outline"
            color: Providers.theme.colors.onError
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    FocusRing { inset: 2 }

    contentItem: RowLayout {
        spacing: 16

        AppIcon {
            objectName: "bookmarkTypeIcon"
            name: tile.typeIcons[tile.messageType] || "bookmark"
            size: 24
            color: Providers.theme.colors.primary
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true

            AppText {
                role: "bodyMedium"
                text: tile.senderName
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
            AppText {
                objectName: "bookmarkBody"
                role: "bodySmall"
                text: tile.displayBody
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AppText {
                objectName: "bookmarkRoomName"
                role: "labelSmall"
                visible: tile.roomName.length > 0
                text: tile.roomName
                color: Providers.theme.colors.onSurfaceVariant
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
                Layout.topMargin: 2
            }
        }
        AppText {
            role: "labelSmall"
            text: tile.originServerTs ? DateTimeX.chatTimestamp(tile.originServerTs) : ""
            color: Providers.theme.colors.onSurfaceVariant
            wrapMode: Text.NoWrap
        }
    }
}
