import QtQuick
import Ostrel

// One message row in the layout and density the user chose: the IRC row
// for the IRC layout, else the bubble row.
Item {
    id: bubble

    property var message
    property bool showSender
    property ChatRoom chatRoom
    property var config

    signal expandRequested(var message)

    height: row.item ? row.item.implicitHeight : 0

    Loader {
        id: row
        width: bubble.width
        sourceComponent: bubble.config.isIrc ? ircRow : bubbleRow
    }

    Component {
        id: bubbleRow
        BubbleMessageRow {
            message: bubble.message
            showSender: bubble.showSender
            chatRoom: bubble.chatRoom
            config: bubble.config
            onExpandRequested: message => bubble.expandRequested(message)
        }
    }
    Component {
        id: ircRow
        IrcMessageRow {
            message: bubble.message
            showSender: bubble.showSender
            chatRoom: bubble.chatRoom
            config: bubble.config
            onExpandRequested: message => bubble.expandRequested(message)
        }
    }
}
