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
    // From the bubble (bubble row) or the whole row (IRC row).
    signal menuRequested(point scenePosition, bool sheet)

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
            onMenuRequested: (scenePosition, sheet) => bubble.menuRequested(scenePosition, sheet)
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
            onMenuRequested: (scenePosition, sheet) => bubble.menuRequested(scenePosition, sheet)
        }
    }
}
