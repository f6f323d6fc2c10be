import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The screen of one conversation: its title bar, the message list above the
// composer and the wallpaper behind both. Matrix rooms also get the header
// actions, the typing line and file dropping; Telegram, Session and demo
// rooms a plain title.
Page {
    id: screen
    objectName: "chatScreen"

    property string roomId
    property bool showSearch: false
    property bool isDragging: false
    readonly property bool isMatrix: room.kind === "matrix"

    function goBack() {
        Providers.router.go("/rooms")
    }

    // The message actions that go through the composer and the forward picker.
    function startReply(eventId) { composer.roomComposer.startReply(eventId) }
    function startEdit(eventId) { composer.roomComposer.startEdit(eventId) }
    function showForwardPicker(eventId) { forwardPicker.open(eventId) }

    // A room opened, by pointer or by Return in the room list, takes the
    // typing at once, unless the focus went into the conversation already.
    // The screen itself holding the focus (what held it went with the room
    // left) is no place to type either.
    function holds(item) {
        for (let above = item ? item.parent : null; above; above = above.parent) {
            if (above === screen)
                return true
        }
        return false
    }
    function takeFocus() {
        if (!holds(Window.activeFocusItem))
            composer.focusField()
    }

    // Tab and Shift+Tab go round the conversation's own controls in the
    // order they stand on the screen (title bar, messages, composer) rather
    // than on to the rest of the window; Escape and the back button leave.
    // The controls at either end ask for it: the focus chain between them
    // stays inside the screen.
    function stepFocus(forward) {
        const start = Window.activeFocusItem
        let item = start
        do {
            item = item ? item.nextItemInFocusChain(forward) : null
        } while (item && item !== start && !holds(item))
        if (item)
            item.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    onRoomIdChanged: Qt.callLater(takeFocus)
    Component.onCompleted: Qt.callLater(takeFocus)

    // A search that closes takes its field along: the typing goes back to
    // the composer.
    function toggleSearch() {
        if (showSearch) {
            room.clearHighlight()
            composer.focusField()
        }
        showSearch = !showSearch
    }

    ChatRoom {
        id: room
        roomId: screen.roomId
        onJumpToDateOffered: (first, last) => jumpDialog.offer(first, last)
        onNoMessagesForDate: snackBar.show(qsTr("No messages found for that date"))
        onActionFailed: message => snackBar.show(message)
        onEmojiDetailRequested: (shortcode, mxcUrl, mimeType) => emojiDetail.createObject(screen, {
            shortcode: shortcode, mxcUrl: mxcUrl, mimeType: mimeType,
            previewSource: mxcUrl.length > 0 ? room.mediaSource(mxcUrl, 256, 256) : ""
        }).open()
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: ChatHeader {
        chatRoom: room
        searchOpen: screen.showSearch
        onBackRequested: screen.goBack()
        onSearchToggled: screen.toggleSearch()
        onPinnedRequested: pinnedSheet.open()
        onJumpToDateRequested: room.offerJumpToDate()
        onGalleryRequested: Providers.router.pushNamed("mediaGallery", { roomId: screen.roomId })
        onRoomInfoRequested: ApplicationWindow.window.roomForms.openRoomInfo(screen.roomId)
        onProfileRequested: userId => ApplicationWindow.window.roomForms.openUserProfile(userId)
        onFocusStepAsked: forward => screen.stepFocus(forward)
    }

    ChatWallpaper {
        anchors.fill: parent
        chatRoom: room
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        spacing: 0

        Loader {
            id: searchLoader
            active: screen.showSearch
            visible: active
            Layout.fillWidth: true
            sourceComponent: InRoomSearchBar {
                roomId: screen.roomId
                onResultSelected: eventId => room.highlight(eventId)
                onCloseRequested: screen.toggleSearch()
            }
        }
        ChatVerificationBanner {
            chatRoom: room
            Layout.fillWidth: true
        }
        MessageList {
            chatRoom: room
            onExpandRequested: message => expandedView.show(message)
            onMenuRequested: (eventId, sceneArea, sheet) => sheet ? messageMenu.openSheet(eventId) : messageMenu.openBeside(eventId, sceneArea)
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        TypingIndicator {
            visible: screen.isMatrix && names.length > 0
            names: room.typingNames
            Layout.fillWidth: true
        }
        MessageComposer {
            id: composer
            chatRoom: room
            onSendFailed: message => snackBar.show(message)
            onFocusStepAsked: forward => screen.stepFocus(forward)
            Layout.fillWidth: true
        }
    }

    DropArea {
        objectName: "chatDropArea"
        anchors.fill: parent
        enabled: screen.isMatrix
        keys: ["text/uri-list"]
        onEntered: screen.isDragging = true
        onExited: screen.isDragging = false
        onDropped: drop => {
            screen.isDragging = false
            room.dropFiles(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }

    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        visible: screen.isDragging
        color: Qt.rgba(Providers.theme.colors.primary.r, Providers.theme.colors.primary.g, Providers.theme.colors.primary.b, 0.1)

        Column {
            anchors.centerIn: parent
            spacing: 8
            AppIcon { name: "download"; size: 48; color: Providers.theme.colors.primary; anchors.horizontalCenter: parent.horizontalCenter }
            AppText { role: "titleMedium"; text: qsTr("Drop to send"); color: Providers.theme.colors.primary }
        }
    }

    // Ctrl+F in the conversation opens its search, or turns to its field;
    // Escape closes the search before it leaves the room.
    Keys.onShortcutOverride: event => event.accepted = (screen.isMatrix && event.matches(StandardKey.Find))
                                                     || (screen.showSearch && event.key === Qt.Key_Escape)
    Keys.onPressed: event => {
        if (screen.showSearch && event.key === Qt.Key_Escape) {
            screen.toggleSearch()
            event.accepted = true
            return
        }
        if (!screen.isMatrix || !event.matches(StandardKey.Find))
            return
        screen.showSearch = true
        Qt.callLater(() => searchLoader.item.focusField())
        event.accepted = true
    }

    PinnedMessagesSheet {
        id: pinnedSheet
        roomId: screen.roomId
    }

    JumpToDateDialog {
        id: jumpDialog
        onPicked: (year, month, day) => room.jumpToDay(year, month, day)
    }

    ExpandedMessageView {
        id: expandedView
        onCopied: snackBar.show(qsTr("Copied to clipboard"), 2000)
    }

    MessageContextMenu {
        id: messageMenu
        roomId: screen.roomId
        onSnack: (text, durationMs) => snackBar.show(text, durationMs > 0 ? durationMs : undefined)
        onForwardRequested: (roomId, eventId) => screen.showForwardPicker(eventId)
    }

    ForwardPickerFlow {
        id: forwardPicker
        roomId: screen.roomId
    }

    Component {
        id: emojiDetail
        EmojiDetailSheet {
            onFailed: message => snackBar.show(message)
            onClosed: destroy()
        }
    }

    SnackBar {
        id: snackBar
        objectName: "chatSnackBar"
    }
}
