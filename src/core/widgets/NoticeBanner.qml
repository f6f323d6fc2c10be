import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A strip in the error-container colour above the signed-in pages while
// `message` is not empty: an icon, the message and one action button. It
// takes no room otherwise. Its text and button are named after the banner
// (objectName + "Text", objectName + "Action").
Rectangle {
    id: banner

    property string message
    property string actionText
    readonly property color contentColor: Providers.theme.colors.onErrorContainer

    signal actionTriggered()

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
            objectName: banner.objectName + "Text"
            Layout.fillWidth: true
            role: "bodySmall"
            color: banner.contentColor
            wrapMode: Text.Wrap
            text: banner.message
        }
        Button {
            id: action
            objectName: banner.objectName + "Action"
            flat: true
            text: banner.actionText
            font.capitalization: Font.MixedCase
            font.weight: Font.Medium
            onClicked: banner.actionTriggered()

            contentItem: Text {
                text: action.text
                textFormat: Text.PlainText
                font: action.font
                color: banner.contentColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: height / 2
                color: banner.contentColor
                opacity: action.down ? 0.16 : action.hovered ? 0.08 : 0
            }
            FocusRing {}
        }
    }
}
