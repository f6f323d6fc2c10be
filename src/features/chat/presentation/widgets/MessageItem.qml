import QtQuick
import Ostrel

// One item of the message list: the day's separator when it begins a day,
// then the message row (tinted while highlighted) or a verification card.
// The list fills its view by the heights of the rows it makes, and the
// parts of a row take theirs only when laid out (at the next polish): until
// then a row stands at the height of a one-line message, or the list would
// make every row of the room to fill the view with rows of no height.
Item {
    id: messageItem

    required property var model
    required property ChatRoom chatRoom
    required property var config
    readonly property bool isVerification: model.verificationState !== undefined && model.verificationState !== null
    readonly property bool highlighted: model.eventId === chatRoom.highlightedEventId
    readonly property bool showSender: (config.isIrc || !model.isOwn) && !model.followsSameSender
    // The message the keyboard walk stands on.
    readonly property bool keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus && ListView.view.walking

    signal expandRequested(var message)
    // A secondary click (the popup menu) or a long press (the sheet).
    signal menuRequested(string eventId, point scenePosition, bool sheet)

    objectName: "messageItem"
    // A loader that lets its item go keeps the item's height: a row that no
    // longer begins the day (older history came in) or was reused for
    // another message counts only what it shows.
    readonly property real separatorHeight: daySeparator.active ? daySeparator.height : 0
    readonly property real cardHeight: verificationCard.active ? verificationCard.height : 0
    readonly property real laidOutHeight: separatorHeight + cardHeight + tint.height
    implicitHeight: laidOutHeight > 0 ? laidOutHeight : 48

    Loader {
        id: daySeparator
        active: messageItem.model.startsDay
        visible: active
        width: messageItem.width
        sourceComponent: DateSeparator { label: messageItem.model ? DateTimeX.dateSeparatorLabel(messageItem.model.timestamp) : "" }
    }

    Loader {
        id: verificationCard
        y: messageItem.separatorHeight
        active: messageItem.isVerification
        visible: active
        width: messageItem.width
        sourceComponent: VerificationEventCard { message: messageItem.model }
    }

    Rectangle {
        id: tint
        objectName: "messageTint"
        y: verificationCard.y + messageItem.cardHeight
        visible: !messageItem.isVerification
        width: messageItem.width
        height: visible ? bubble.height : 0
        color: messageItem.highlighted ? Qt.rgba(Providers.theme.colors.primaryContainer.r, Providers.theme.colors.primaryContainer.g,
                                          Providers.theme.colors.primaryContainer.b, 0.5)
                                : "transparent"
        Behavior on color { ColorAnimation { duration: 500 } }

        MessageBubble {
            id: bubble
            width: parent.width
            visible: !messageItem.isVerification
            message: messageItem.model
            showSender: messageItem.showSender
            chatRoom: messageItem.chatRoom
            config: messageItem.config
            onExpandRequested: message => messageItem.expandRequested(message)
            onMenuRequested: (scenePosition, sheet) => messageItem.menuRequested(messageItem.model.eventId, scenePosition, sheet)
        }
        Rectangle {
            objectName: "keyboardCurrentMark"
            anchors.fill: parent
            visible: messageItem.keyboardCurrent
            color: "transparent"
            radius: 6
            border.width: 2
            border.color: Providers.theme.colors.primary
        }
    }
}
