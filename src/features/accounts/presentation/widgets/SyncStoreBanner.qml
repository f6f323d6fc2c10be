import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A strip in the error-container colour while new messages cannot be saved
// (a full disk): why, that syncing starts again by itself, and "Retry now".
// It takes no room otherwise.
Rectangle {
    id: banner

    readonly property string message: Providers.syncStoreNotice.message
    readonly property color contentColor: Providers.theme.colors.onErrorContainer

    objectName: "syncStoreBanner"
    visible: message.length > 0
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    color: Providers.theme.colors.errorContainer

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        AppIcon {
            name: "error_outline"
            size: 20
            color: banner.contentColor
        }
        AppText {
            objectName: "syncStoreBannerText"
            Layout.fillWidth: true
            role: "bodySmall"
            color: banner.contentColor
            wrapMode: Text.Wrap
            text: banner.message
        }
        Button {
            id: retry
            objectName: "syncStoreBannerRetry"
            flat: true
            text: qsTr("Retry now")
            font.capitalization: Font.MixedCase
            font.weight: Font.Medium
            onClicked: Providers.syncStoreNotice.retryNow()

            contentItem: Text {
                text: retry.text
                font: retry.font
                color: banner.contentColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: height / 2
                color: banner.contentColor
                opacity: retry.down ? 0.16 : retry.hovered ? 0.08 : 0
            }
            FocusRing {}
        }
    }
}
