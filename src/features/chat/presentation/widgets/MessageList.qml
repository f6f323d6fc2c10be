import QtQuick
import QtQuick.Controls
import Ostrel

// A room's messages, newest at the bottom, built only as they come into
// view. Older history is asked for when the view comes within 200 px of the
// oldest loaded message; the highlighted message is brought to the middle
// and tinted.
Item {
    id: root

    required property ChatRoom chatRoom
    readonly property var config: chatRoom.layoutConfig
    readonly property bool isIrc: config.isIrc

    signal expandRequested(var message)
    signal menuRequested(string eventId, point scenePosition, bool sheet)

    LoadingWidget {
        anchors.centerIn: parent
        visible: !root.chatRoom.loaded
        message: qsTr("Loading messages...")
    }

    Column {
        objectName: "emptyMessages"
        anchors.centerIn: parent
        visible: root.chatRoom.loaded && list.count === 0
        spacing: 0
        AppIcon { name: "chat_bubble_outline"; size: 48; color: Providers.theme.colors.outline; anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: 12 }
        AppText { role: "bodyLarge"; text: qsTr("No messages yet"); color: Providers.theme.colors.outline; anchors.horizontalCenter: parent.horizontalCenter }
        Item { width: 1; height: 4 }
        AppText { role: "bodySmall"; text: qsTr("Be the first to say something!"); color: Providers.theme.colors.outlineVariant; anchors.horizontalCenter: parent.horizontalCenter }
    }

    ListView {
        id: list
        objectName: "messageList"

        // Distances from the two ends of the loaded messages.
        readonly property real fromNewest: Math.max(0, originY + contentHeight - height - contentY)
        readonly property real fromOldest: contentY - originY

        function pageInWhenNearTheTop() {
            if (count > 0 && fromOldest <= 200)
                root.chatRoom.requestHistory()
        }

        anchors.fill: parent
        // Rows scrolled past the top stay under the banners above the list.
        clip: true
        visible: root.chatRoom.loaded
        model: root.chatRoom.messages
        verticalLayoutDirection: ListView.BottomToTop
        topMargin: 8
        bottomMargin: 8
        leftMargin: root.isIrc ? 4 : 8
        rightMargin: root.isIrc ? 4 : 8
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        activeFocusOnTab: true
        ScrollBar.vertical: ScrollBar {}

        delegate: MessageItem {
            width: list.width - list.leftMargin - list.rightMargin
            chatRoom: root.chatRoom
            config: root.config
            onExpandRequested: message => root.expandRequested(message)
            onMenuRequested: (eventId, scenePosition, sheet) => root.menuRequested(eventId, scenePosition, sheet)
        }

        onContentYChanged: pageInWhenNearTheTop()
        onCountChanged: pageInWhenNearTheTop()

        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                const step = (event.key === Qt.Key_PageUp ? -1 : 1) * height * 0.9
                contentY = Math.max(originY - topMargin, Math.min(contentY + step, originY + contentHeight - height + bottomMargin))
                event.accepted = true
            }
        }

        NumberAnimation {
            id: toNewest
            target: list
            property: "contentY"
            duration: 300
            easing.type: Easing.OutCubic
            onFinished: list.positionViewAtBeginning()
        }
    }

    // The highlighted message is held in the middle while it is set: rows
    // that arrive with it (history paged in for a jump) and rows that take
    // their height only once drawn would otherwise move it out of view.
    Connections {
        target: root.chatRoom
        function onHighlightedEventIdChanged() {
            holdHighlight.running = root.chatRoom.highlightedEventId !== ""
            holdHighlight.bringIntoView()
        }
    }
    Timer {
        id: holdHighlight
        interval: 100
        repeat: true
        onTriggered: bringIntoView()

        function bringIntoView() {
            const row = root.chatRoom.highlightedRow
            if (row >= 0)
                list.positionViewAtIndex(row, ListView.Center)
        }
    }

    RoundButton {
        objectName: "jumpToBottomButton"
        visible: list.visible && list.fromNewest > 200
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        contentItem: AppIcon { name: "arrow_downward"; size: 20; color: Providers.theme.colors.onPrimaryContainer }
        background: Rectangle { radius: width / 2; color: Providers.theme.colors.primaryContainer }
        ToolTip.visible: hovered
        ToolTip.text: qsTr("Jump to the newest message")
        onClicked: {
            toNewest.to = list.originY + list.contentHeight - list.height + list.bottomMargin
            toNewest.restart()
        }
    }
}
