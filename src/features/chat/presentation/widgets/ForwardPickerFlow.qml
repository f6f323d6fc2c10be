import QtQuick
import Ostrel

// Forwarding a message of the room: the picker, then the forward through
// the current Matrix account, ending in a toast that says how it went.
Item {
    id: flow

    property string roomId
    property string eventId

    function open(eventId) {
        flow.eventId = eventId
        picker.open()
    }

    ForwardRoomPicker {
        id: picker
        onChosen: targetRoomId => forwarder.forward(flow.roomId, flow.eventId, targetRoomId)
    }

    MessageForwarder {
        id: forwarder
        onForwarded: message => ToastOverlay.showToast(flow, message, "forward")
        onFailed: message => ToastOverlay.showToast(flow, message, "error")
    }
}
