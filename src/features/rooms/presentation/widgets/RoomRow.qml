import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One row of the room list: avatar, name, time of the last message, its
// preview and the unread count.
ItemDelegate {
    id: row

    required property string roomId
    required property string displayName
    required property var avatarUrl
    required property var lastMessagePreview
    required property var lastMessageSender
    required property var lastMessageTimestamp
    required property int unreadCount
    required property int highlightCount
    required property bool isDirect
    property bool selected: false
    // The row the list's keyboard focus is on.
    property bool keyboardMarked: false

    readonly property bool unread: unreadCount !== 0
    readonly property string preview: {
        if (!lastMessagePreview)
            return ""
        return lastMessageSender && !isDirect ? lastMessageSender + ": " + lastMessagePreview : lastMessagePreview
    }

    implicitHeight: 72
    leftPadding: 12
    rightPadding: 12
    background: Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 12
        color: row.selected ? Providers.theme.colors.secondaryContainer
                            : row.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
        border.width: row.keyboardMarked ? 2 : 0
        border.color: Providers.theme.colors.primary
    }

    contentItem: RowLayout {
        spacing: 12

        AvatarWidget {
            url: row.avatarUrl || ""
            name: row.displayName
            size: 48
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                AppText {
                    role: "titleMedium"
                    text: row.displayName
                    font.weight: row.unread ? Font.DemiBold : Font.Medium
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                }
                AppText {
                    role: "labelSmall"
                    visible: !!row.lastMessageTimestamp
                    text: row.lastMessageTimestamp ? DateTimeX.chatTimestamp(row.lastMessageTimestamp) : ""
                    color: row.unread ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
                    wrapMode: Text.NoWrap
                }
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true

                AppText {
                    role: "bodyMedium"
                    text: row.preview
                    color: Providers.theme.colors.onSurfaceVariant
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                Rectangle {
                    objectName: "unreadCount"
                    visible: row.unread
                    implicitHeight: 20
                    implicitWidth: Math.max(20, count.implicitWidth + 12)
                    radius: 10
                    color: row.highlightCount > 0 ? Providers.theme.colors.error : Providers.theme.colors.primary

                    AppText {
                        id: count
                        anchors.centerIn: parent
                        role: "labelSmall"
                        text: row.unreadCount < 0 ? "•" : (row.unreadCount > 99 ? "99+" : row.unreadCount)
                        color: row.highlightCount > 0 ? Providers.theme.colors.onError : Providers.theme.colors.onPrimary
                        wrapMode: Text.NoWrap
                    }
                }
            }
        }
    }
}
