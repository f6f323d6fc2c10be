import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One pinned message: its sender and time over its text (at most 6 lines).
Item {
    id: card
    objectName: "pinnedMessageCard"

    property string senderName
    property string timeLabel
    property string body

    implicitHeight: pane.implicitHeight + 8

    Pane {
        id: pane
        y: 4
        width: parent.width
        padding: 12
        background: Rectangle {
            radius: 12
            color: Providers.theme.colors.surfaceContainerLow
        }

        ColumnLayout {
            width: parent.width
            spacing: 4

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                AppText {
                    objectName: "pinnedSender"
                    role: "labelMedium"
                    text: card.senderName
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Providers.theme.colors.primary
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    Layout.fillWidth: true
                }
                AppText {
                    objectName: "pinnedTime"
                    role: "labelSmall"
                    text: card.timeLabel
                    color: Providers.theme.colors.outline
                }
            }
            AppText {
                objectName: "pinnedBody"
                role: "bodyMedium"
                text: card.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
