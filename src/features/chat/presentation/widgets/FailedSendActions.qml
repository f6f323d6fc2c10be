import QtQuick
import Ostrel

// Under a message of the user's whose send failed: "Retry" sends it again,
// "Delete" drops it unsent. Its text stays in the row until then.
Row {
    id: actions

    required property ChatRoom chatRoom
    required property string eventId

    objectName: "failedSendActions"
    spacing: 4

    TextButton {
        objectName: "retrySendButton"
        text: qsTr("Retry")
        onClicked: actions.chatRoom.retrySend(actions.eventId)
    }
    TextButton {
        objectName: "discardSendButton"
        text: qsTr("Delete")
        onClicked: actions.chatRoom.discardFailedSend(actions.eventId)
    }
}
