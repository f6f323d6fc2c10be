import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A strip in the error-container colour that tells this session is not
// verified, with "Verify", which starts verifying it with another own
// device. It takes no room while the session is verified. `stacked` puts
// "Verify" under the text, for a narrow place.
Rectangle {
    id: strip

    property alias text: label.text
    property alias iconSize: icon.size
    property alias gap: row.columnSpacing
    property int horizontalPadding: 16
    property int verticalPadding: 10
    property alias buttonHeight: verify.implicitHeight
    property alias buttonPadding: verify.leftPadding
    property bool stacked: false

    readonly property color contentColor: Providers.theme.colors.onErrorContainer

    visible: !Providers.sessionVerified
    implicitHeight: visible ? row.implicitHeight + 2 * verticalPadding : 0
    color: Providers.theme.colors.errorContainer
    Behavior on color { ColorAnimation { duration: 200 } }

    GridLayout {
        id: row
        columns: strip.stacked ? 2 : 3
        rowSpacing: 4
        anchors.fill: parent
        anchors.leftMargin: strip.horizontalPadding
        anchors.rightMargin: strip.horizontalPadding
        anchors.topMargin: strip.verticalPadding
        anchors.bottomMargin: strip.verticalPadding

        AppIcon {
            id: icon
            name: "shield"
            color: strip.contentColor
        }
        AppText {
            id: label
            Layout.fillWidth: true
            role: "bodySmall"
            color: strip.contentColor
        }
        Button {
            id: verify
            objectName: strip.objectName + "Verify"
            flat: true
            text: qsTr("Verify")
            rightPadding: leftPadding
            font.capitalization: Font.MixedCase
            font.weight: Font.Medium
            Layout.columnSpan: strip.stacked ? 2 : 1
            Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
            onClicked: Providers.verification.startOutgoingVerification()

            contentItem: Text {
                textFormat: Text.PlainText
                text: verify.text
                font: verify.font
                color: strip.contentColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: height / 2
                color: strip.contentColor
                opacity: verify.down ? 0.16 : verify.hovered ? 0.08 : 0
            }
            FocusRing {}
        }
    }
}
