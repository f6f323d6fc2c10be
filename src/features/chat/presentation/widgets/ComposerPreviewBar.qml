import QtQuick
import QtQuick.Layouts
import Ostrel

// The message being replied to or edited, above the composer's field, with
// a button that leaves the mode.
Rectangle {
    id: bar
    objectName: "composerPreviewBar"

    property bool editing: false
    property string senderName
    property string body
    readonly property color accent: editing ? Providers.theme.colors.tertiary : Providers.theme.colors.primary

    signal cancelRequested()

    implicitHeight: content.implicitHeight + 16
    radius: 12
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.08)
    clip: true

    Rectangle {
        width: 4
        height: parent.height
        radius: 2
        color: bar.accent
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 4
        spacing: 8

        AppIcon {
            name: bar.editing ? "edit" : "reply"
            size: 16
            color: bar.accent
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            AppText {
                objectName: "composerPreviewTitle"
                role: "labelMedium"
                font.weight: Font.DemiBold
                color: bar.accent
                text: bar.editing ? qsTr("Editing message") : qsTr("Replying to ") + bar.senderName
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
            AppText {
                objectName: "composerPreviewBody"
                role: "bodySmall"
                color: Providers.theme.colors.onSurfaceVariant
                text: bar.body
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                textFormat: Text.PlainText
                Layout.fillWidth: true
            }
        }
        ComposerButton {
            objectName: "composerPreviewCancel"
            iconName: "close"
            iconSize: 16
            toolTip: qsTr("Cancel")
            onClicked: bar.cancelRequested()
        }
    }
}
