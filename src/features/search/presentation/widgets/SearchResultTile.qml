import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One message hit of the global search: the room's picture, the sender, a
// cloud for a hit from the homeserver, the time, the room's name and the
// text with the query marked. Three lines high.
ItemDelegate {
    id: tile

    required property string senderName
    required property string body
    required property var timestamp
    required property bool isServerResult
    required property string roomName
    required property string roomAvatarUrl
    property string query

    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    implicitHeight: Math.max(88, implicitContentHeight + topPadding + bottomPadding)

    background: Rectangle {
        color: tile.down ? Providers.theme.colors.surfaceContainerHighest
             : tile.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
    }

    FocusRing { inset: 2 }

    contentItem: RowLayout {
        spacing: 16

        AvatarWidget {
            url: tile.roomAvatarUrl
            name: tile.roomName
            size: 40
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop

            RowLayout {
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
                AppIcon {
                    objectName: "serverResultIcon"
                    visible: tile.isServerResult
                    name: "cloud_queue"
                    size: 14
                    color: Providers.theme.colors.outline
                    Layout.rightMargin: 4
                }
                AppText {
                    role: "bodySmall"
                    text: tile.timestamp ? DateTimeX.chatTimestamp(tile.timestamp) : ""
                    color: Providers.theme.colors.onSurfaceVariant
                    wrapMode: Text.NoWrap
                }
            }
            AppText {
                objectName: "searchResultRoomName"
                role: "bodySmall"
                text: tile.roomName
                color: Providers.theme.colors.onSurfaceVariant
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
            HighlightedText {
                objectName: "searchResultBody"
                role: "bodySmall"
                plainText: tile.body
                query: tile.query
                maxLines: 2
                Layout.fillWidth: true
                Layout.topMargin: 2
            }
        }
    }
}
