import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// The strip above the shell that tells of a newer build: announced, its
// download under way, ready to install, or what went wrong. It takes no
// space while there is nothing to show or the user hid it. Below 600 pixels
// the buttons move under the text.
Rectangle {
    id: banner
    objectName: "updateBanner"

    readonly property UpdateNotifier update: Providers.update
    readonly property int status: update.status
    readonly property bool shown: !update.dismissed && status !== UpdateStatus.Idle && status !== UpdateStatus.Checking
    readonly property bool failed: status === UpdateStatus.Error
    readonly property bool narrow: width < 600

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 24 : 0
    color: Providers.theme.colors.surfaceContainerHigh

    GridLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 12
        columns: banner.narrow ? 2 : 3
        columnSpacing: 16
        rowSpacing: 8

        AppIcon {
            objectName: "updateBannerIcon"
            name: banner.failed ? "error_outline" : "system_update"
            color: banner.failed ? Providers.theme.colors.error : Providers.theme.colors.primary
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true

            AppText {
                objectName: "updateBannerTitle"
                role: "titleSmall"
                textFormat: Text.PlainText
                maximumLineCount: 3
                elide: Text.ElideRight
                text: banner.status === UpdateStatus.Available ? qsTr("Update v%1 available").arg(banner.update.version)
                    : banner.status === UpdateStatus.Downloading ? qsTr("Downloading update...")
                    : banner.status === UpdateStatus.Downloaded ? qsTr("Update downloaded — ready to install")
                    : (banner.update.error.length > 0 ? banner.update.error : qsTr("Update failed"))
                Layout.fillWidth: true
            }
            AppText {
                objectName: "updateBannerChangelog"
                visible: banner.status === UpdateStatus.Available && banner.update.changelog.length > 0
                role: "bodySmall"
                color: Providers.theme.colors.onSurfaceVariant
                textFormat: Text.PlainText
                maximumLineCount: 4
                elide: Text.ElideRight
                text: banner.update.changelog
                Layout.fillWidth: true
            }
            ProgressBar {
                objectName: "updateBannerProgress"
                visible: banner.status === UpdateStatus.Downloading
                indeterminate: banner.update.downloadProgress <= 0
                value: banner.update.downloadProgress
                Layout.topMargin: 4
                Layout.fillWidth: true
            }
        }
        RowLayout {
            spacing: 8
            Layout.columnSpan: banner.narrow ? 2 : 1
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter

            TextButton {
                objectName: "updateBannerDismiss"
                text: banner.status === UpdateStatus.Downloading ? qsTr("Hide")
                    : banner.status === UpdateStatus.Downloaded ? qsTr("Later") : qsTr("Dismiss")
                onClicked: banner.update.dismiss()
            }
            Button {
                id: action
                objectName: "updateBannerAction"
                visible: banner.status !== UpdateStatus.Downloading
                text: banner.status === UpdateStatus.Available ? qsTr("Download")
                    : banner.status === UpdateStatus.Downloaded ? qsTr("Install") : qsTr("Retry")
                flat: false
                font.capitalization: Font.MixedCase
                Material.background: Providers.theme.colors.secondaryContainer
                Material.foreground: Providers.theme.colors.onSecondaryContainer
                Material.elevation: 0
                onClicked: banner.status === UpdateStatus.Downloaded ? banner.update.openDownloadedFile()
                                                                     : banner.update.downloadAndInstall()
                FocusRing {}
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Providers.theme.colors.outlineVariant
    }
}
