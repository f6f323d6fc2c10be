import QtQuick
import QtQuick.Layouts
import Ostrel

// A file message: its icon by extension, name and size in a lightly tinted
// box. Only a Telegram file, which lies on this machine, opens with the
// system on a tap; any other is saved through the message menu.
Rectangle {
    id: chip

    property var message
    property real maxWidth: 400
    readonly property string size: MediaLayout.fileSize(message.fileSize)

    objectName: "fileChip"
    implicitWidth: Math.min(maxWidth, row.implicitWidth + 24)
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: Qt.rgba(Providers.theme.colors.onSurface.r, Providers.theme.colors.onSurface.g, Providers.theme.colors.onSurface.b, 0.06)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8
        AppIcon {
            objectName: "fileIcon"
            name: MediaLayout.fileIcon(chip.message.body || "")
            color: Providers.theme.colors.primary
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            AppText {
                objectName: "fileName"
                text: chip.message.body || ""
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
                Layout.maximumWidth: chip.maxWidth - 68
            }
            AppText {
                objectName: "fileSize"
                visible: chip.size.length > 0
                role: "bodySmall"
                color: Providers.theme.colors.onSurfaceVariant
                text: chip.size
            }
        }
    }

    TapHandler {
        enabled: MediaLayout.isLocalFile(chip.message.mediaIsLocalFile === true, chip.message.mediaUrl || "")
        onTapped: Qt.openUrlExternally("file://" + chip.message.mediaUrl)
    }
}
