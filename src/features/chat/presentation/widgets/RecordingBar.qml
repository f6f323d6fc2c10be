import QtQuick
import QtQuick.Layouts
import Ostrel

// A voice message being recorded, in place of the composer's field: the time
// so far, and buttons to discard it or send it. A recording whose send
// failed shows the reason; sending tries again. One with nothing to send
// (canSend false) shows why, and only the button that dismisses it.
Rectangle {
    id: bar
    objectName: "recordingBar"

    property int seconds: 0
    property string failure
    property bool canSend: true

    signal sendRequested()
    signal cancelRequested()

    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value
    }

    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: Qt.rgba(Providers.theme.colors.errorContainer.r, Providers.theme.colors.errorContainer.g,
                   Providers.theme.colors.errorContainer.b, 0.2)

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 10

        Rectangle {
            width: 10
            height: 10
            radius: 5
            color: Providers.theme.colors.error
        }
        AppText {
            objectName: "recordingTime"
            role: "bodyLarge"
            text: bar.failure.length > 0 ? bar.failure
                : bar.twoDigits(Math.floor(bar.seconds / 60) % 60) + ":" + bar.twoDigits(bar.seconds % 60)
            color: bar.failure.length > 0 ? Providers.theme.colors.error : Providers.theme.colors.onSurface
            maximumLineCount: 1
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            Layout.fillWidth: true
        }
        ComposerButton {
            objectName: "recordingCancel"
            iconName: "delete"
            iconSize: 20
            iconColor: Providers.theme.colors.error
            toolTip: qsTr("Cancel")
            onClicked: bar.cancelRequested()
        }
        ComposerButton {
            objectName: "recordingSend"
            iconName: "send"
            iconSize: 20
            iconColor: Providers.theme.colors.primary
            toolTip: qsTr("Send recording")
            visible: bar.canSend
            onClicked: bar.sendRequested()
            Layout.leftMargin: 2
        }
    }
}
