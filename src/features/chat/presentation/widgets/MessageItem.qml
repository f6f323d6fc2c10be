import QtQuick
import Ostrel

// One item of the message list: the day's separator when it begins a day,
// then the message row (tinted while highlighted) or a verification card.
Column {
    id: item

    required property var model
    required property ChatRoom chatRoom
    required property var config
    readonly property bool isVerification: model.verificationState !== undefined && model.verificationState !== null
    readonly property bool highlighted: model.eventId === chatRoom.highlightedEventId
    readonly property bool showSender: (config.isIrc || !model.isOwn) && !model.followsSameSender

    signal expandRequested(var message)

    objectName: "messageItem"

    Loader {
        active: item.model.startsDay
        visible: active
        width: item.width
        sourceComponent: DateSeparator { label: item.model ? DateTimeX.dateSeparatorLabel(item.model.timestamp) : "" }
    }

    Loader {
        active: item.isVerification
        visible: active
        width: item.width
        sourceComponent: VerificationEventCard { message: item.model }
    }

    Rectangle {
        objectName: "messageTint"
        visible: !item.isVerification
        width: item.width
        height: visible ? bubble.height : 0
        color: item.highlighted ? Qt.rgba(Providers.theme.colors.primaryContainer.r, Providers.theme.colors.primaryContainer.g,
                                          Providers.theme.colors.primaryContainer.b, 0.5)
                                : "transparent"
        Behavior on color { ColorAnimation { duration: 500 } }

        MessageBubble {
            id: bubble
            width: parent.width
            visible: !item.isVerification
            message: item.model
            showSender: item.showSender
            chatRoom: item.chatRoom
            config: item.config
            onExpandRequested: message => item.expandRequested(message)
        }
    }
}
