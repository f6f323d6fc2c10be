import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The end row of a room form: "Cancel" and the filled action button, which
// shows a small progress ring in place of its text while `busy`; both are
// disabled then.
RowLayout {
    id: row

    property string actionText
    property string actionName
    property bool busy: false

    signal cancelled()
    signal acted()

    spacing: 8

    Item { Layout.fillWidth: true }
    TextButton {
        objectName: "formCancel"
        text: qsTr("Cancel")
        enabled: !row.busy
        onClicked: row.cancelled()
    }
    BusyButton {
        objectName: row.actionName
        text: row.actionText
        busy: row.busy
        implicitHeight: 40
        leftPadding: 24
        rightPadding: 24
        onClicked: row.acted()
    }
}
