import QtQuick
import QtQuick.Layouts
import Ostrel

// The message replied to, above the content: its sender and up to two lines.
Rectangle {
    id: quote

    property string senderName
    property string body

    objectName: "replyQuote"
    implicitWidth: Math.max(sender.implicitWidth, text.implicitWidth) + 15
    implicitHeight: lines.implicitHeight + 8
    radius: 6
    color: Qt.rgba(Providers.theme.colors.onSurface.r, Providers.theme.colors.onSurface.g, Providers.theme.colors.onSurface.b, 0.06)

    Rectangle {
        width: 3
        height: parent.height
        radius: 1.5
        color: Providers.theme.colors.primary
    }
    ColumnLayout {
        id: lines
        x: 11
        y: 4
        width: parent.width - 15
        spacing: 0
        AppText {
            id: sender
            role: "labelSmall"
            font.weight: Font.DemiBold
            color: Providers.theme.colors.primary
            text: quote.senderName.length > 0 ? quote.senderName : qsTr("Unknown")
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        AppText {
            id: text
            role: "bodySmall"
            color: Providers.theme.colors.onSurfaceVariant
            text: quote.body
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
    }
}
