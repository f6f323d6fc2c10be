import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The file the room is sending: its name with a running bar while it
// uploads, a check once sent, the reason when it failed, with "Retry" and a
// close button that puts the strip away.
Rectangle {
    id: bar
    objectName: "uploadProgressBar"

    property string fileName
    property int status: MediaUploadStatus.Uploading
    property string error

    signal retryRequested()
    signal dismissRequested()
    readonly property bool failed: status === MediaUploadStatus.Error
    readonly property color tint: failed ? Providers.theme.colors.errorContainer : Providers.theme.colors.primaryContainer

    implicitHeight: content.implicitHeight + 16
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.3)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 8

        AppIcon {
            objectName: "uploadStatusIcon"
            size: 18
            name: bar.failed ? "error" : bar.status === MediaUploadStatus.Done ? "check_circle" : "upload_file"
            color: bar.failed ? Providers.theme.colors.error : Providers.theme.colors.primary
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true

            AppText {
                objectName: "uploadFileName"
                role: "bodyMedium"
                text: bar.fileName
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
            ProgressBar {
                visible: bar.status === MediaUploadStatus.Uploading
                indeterminate: true
                Layout.topMargin: 4
                Layout.fillWidth: true
            }
            AppText {
                objectName: "uploadError"
                visible: bar.failed && bar.error.length > 0
                role: "labelSmall"
                color: Providers.theme.colors.error
                text: bar.error
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.topMargin: 2
                Layout.fillWidth: true
            }
        }
        TextButton {
            objectName: "uploadRetryButton"
            visible: bar.failed
            text: qsTr("Retry")
            onClicked: bar.retryRequested()
        }
        ComposerButton {
            objectName: "uploadDismissButton"
            visible: bar.failed
            iconName: "close"
            iconSize: 18
            toolTip: qsTr("Dismiss")
            onClicked: bar.dismissRequested()
        }
    }
}
