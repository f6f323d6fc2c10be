import QtQuick
import QtQuick.Controls
import Ostrel

// A room's messages, newest at the bottom, built only as they come into
// view. It opens at the newest message and, while the user has not scrolled
// away from it, stays there through every change of its size and content
// (a growing composer, a picture that takes its height, a new message); a
// message the user sends brings the view back to it. Older history is asked
// for when the view comes within 200 px of the oldest loaded message; the
// highlighted message is brought to the middle and tinted. From the
// keyboard (Tab into the list), Up and Down walk the messages, Page Up and
// Page Down scroll, Ctrl+End goes to the newest, and the menu key or
// Shift+F10 opens the message menu of the current message.
Item {
    id: root

    required property ChatRoom chatRoom
    readonly property var config: chatRoom.layoutConfig
    readonly property bool isIrc: config.isIrc

    signal expandRequested(var message)
    // The menu keeps `sceneArea` (window coordinates) in sight.
    signal menuRequested(string eventId, rect sceneArea, bool sheet)

    LoadingWidget {
        anchors.centerIn: parent
        visible: !root.chatRoom.loaded && root.chatRoom.loadFailure === ""
        message: qsTr("Loading messages...")
    }

    // A load that failed says why, with a way to load again.
    Column {
        objectName: "messagesLoadFailed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 480)
        visible: !root.chatRoom.loaded && root.chatRoom.loadFailure !== ""
        spacing: 8
        AppIcon { name: "error_outline"; size: 48; color: Providers.theme.colors.error; anchors.horizontalCenter: parent.horizontalCenter }
        AppText {
            objectName: "messagesLoadFailure"
            width: parent.width
            role: "bodyMedium"
            text: root.chatRoom.loadFailure
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Providers.theme.colors.onSurfaceVariant
        }
        TextButton {
            objectName: "retryLoadButton"
            text: qsTr("Retry")
            anchors.horizontalCenter: parent.horizontalCenter
            onClicked: root.chatRoom.retryLoad()
        }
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
        // The view is at the newest message and keeps to it. Only the user's
        // scrolling changes it (dragging, the wheel, the scroll bar, the
        // keys); changes of size and content leave it as it was.
        property bool followsNewest: true

        function showNewest() {
            followsNewest = true
            settleAtNewest()
        }
        function settleAtNewest() {
            if (followsNewest && count > 0)
                positionViewAtBeginning()
        }
        // The user moves the view: it lets go of the newest message while
        // it moves (rows built on the way change the content's height) and
        // keeps to it again when it stops there.
        function scrollBy(change) {
            followsNewest = false
            holdHighlight.stop()
            change()
            userScrolled()
        }
        function userScrolled() {
            followsNewest = fromNewest <= 2
        }
        // Whether the keyboard walks the messages since the list got the focus.
        property bool walking: false
        onActiveFocusChanged: if (!activeFocus) walking = false

        // One message older (+1) or newer (-1) from the current one; the
        // first step of a walk stands on the newest.
        function walk(step) {
            if (count === 0)
                return
            currentIndex = !walking || currentIndex < 0 ? 0 : Math.max(0, Math.min(count - 1, currentIndex + step))
            walking = true
            scrollBy(() => positionViewAtIndex(currentIndex, ListView.Contain))
        }
        // The menu opens above or below the marked message, on its side of
        // the list, and leaves the part of it in sight uncovered: the popup
        // keeps inside the window, so an own message's menu ends at the
        // right edge.
        function openCurrentMenu() {
            if (!currentItem)
                return
            const x = currentItem.model.isOwn && !root.isIrc ? currentItem.width : 48
            const row = currentItem.mapToItem(null, x, 0, 0, currentItem.height)
            const view = mapToItem(null, 0, 0, width, height)
            const top = Math.max(row.y, view.y)
            const bottom = Math.min(row.y + row.height, view.y + view.height)
            root.menuRequested(currentItem.model.eventId, Qt.rect(row.x, top, 0, Math.max(0, bottom - top)), false)
        }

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
        // Rows scrolled or pushed out of view are kept and given the next
        // message: a burst of new messages rebuilds no screenful of rows.
        reuseItems: true
        highlightFollowsCurrentItem: false
        currentIndex: -1
        activeFocusOnTab: true
        ScrollBar.vertical: ScrollBar {
            onPressedChanged: {
                if (pressed) {
                    list.followsNewest = false
                    holdHighlight.stop()
                } else
                    list.userScrolled()
            }
        }

        delegate: MessageItem {
            width: list.width - list.leftMargin - list.rightMargin
            chatRoom: root.chatRoom
            config: root.config
            onExpandRequested: message => root.expandRequested(message)
            onMenuRequested: (eventId, scenePosition, sheet) => root.menuRequested(eventId, Qt.rect(scenePosition.x, scenePosition.y, 0, 0), sheet)
        }

        onContentYChanged: pageInWhenNearTheTop()
        // Once for everything that changed in one pass of the event loop,
        // and never while the rows are being laid out (the content's height
        // changes then): positioning lays the rows out at once, and inside a
        // layout it started that layout over, row by row.
        onCountChanged: {
            Qt.callLater(settleAtNewest)
            pageInWhenNearTheTop()
        }
        onHeightChanged: settleAtNewest()
        onContentHeightChanged: Qt.callLater(settleAtNewest)
        onVisibleChanged: settleAtNewest()
        onMovementStarted: {
            followsNewest = false
            holdHighlight.stop()
        }
        onMovementEnded: userScrolled()

        Keys.onUpPressed: walk(1)
        Keys.onDownPressed: walk(-1)
        Keys.onMenuPressed: openCurrentMenu()
        Keys.onPressed: event => {
            if (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier)) {
                openCurrentMenu()
                event.accepted = true
            } else if (event.key === Qt.Key_PageUp || event.key === Qt.Key_PageDown) {
                const step = (event.key === Qt.Key_PageUp ? -1 : 1) * height * 0.9
                scrollBy(() => contentY = Math.max(originY - topMargin, Math.min(contentY + step, originY + contentHeight - height + bottomMargin)))
                event.accepted = true
            } else if (event.key === Qt.Key_End && (event.modifiers & Qt.ControlModifier)) {
                showNewest()
                event.accepted = true
            }
        }

        NumberAnimation {
            id: toNewest
            target: list
            property: "contentY"
            duration: 300
            easing.type: Easing.OutCubic
            onFinished: list.showNewest()
        }
    }

    // The list reached by Tab shows the focus around the messages until
    // the first arrow marks one of them.
    FocusRing {
        objectName: "messageListFocusRing"
        inset: 2
        visible: list.activeFocus && !list.walking
    }

    Connections {
        target: root.chatRoom
        function onSendStarted() { list.showNewest() }
    }

    // The highlighted message is held in the middle for a short while: rows
    // that arrive with it (history paged in for a jump) and rows that take
    // their height only once drawn would otherwise move it out of view. The
    // hold ends early when the user scrolls.
    Connections {
        target: root.chatRoom
        function onHighlightedEventIdChanged() {
            if (root.chatRoom.highlightedEventId === "") {
                holdHighlight.stop()
                return
            }
            list.followsNewest = false
            holdHighlight.ticks = 0
            holdHighlight.restart()
            holdHighlight.bringIntoView()
        }
    }
    Timer {
        id: holdHighlight
        property int ticks: 0
        interval: 100
        repeat: true
        onTriggered: {
            bringIntoView()
            if (++ticks >= 8)
                stop()
        }

        function bringIntoView() {
            const row = root.chatRoom.highlightedRow
            if (row < 0)
                return
            list.positionViewAtIndex(row, ListView.Center)
        }
    }

    RoundButton {
        id: jumpToBottom
        objectName: "jumpToBottomButton"
        visible: list.visible && list.fromNewest > 200
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        contentItem: AppIcon { name: "arrow_downward"; size: 20; color: Providers.theme.colors.onPrimaryContainer }
        background: Rectangle { radius: width / 2; color: Providers.theme.colors.primaryContainer }
        FocusRing {}
        TipHold { id: jumpTip; button: jumpToBottom }
        ToolTip.visible: jumpTip.shown
        ToolTip.text: qsTr("Jump to the newest message")
        onClicked: {
            toNewest.to = list.originY + list.contentHeight - list.height + list.bottomMargin
            toNewest.restart()
        }
    }
}
