import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A centred progress indicator, with an optional message 16 px under it.
Item {
    property string message

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        BusyIndicator {
            objectName: "loadingIndicator"
            running: true
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            visible: message.length > 0
            text: message
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
