import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The room list: the full page of "/rooms", or the pane beside the
// conversation (`panel`) on wide windows. In the spaces mode one flat list
// of the selected space's rooms; in the chats mode a tab bar of spaces over
// the sections Pinned, Unread and Other. Invitations stand on top, hidden
// rooms behind their toggle. Ctrl+F or Ctrl+K opens the search field; the
// arrow keys move through the rooms, Return opens one, the menu key opens
// its context menu.
Page {
    id: screen

    property bool panel: false
    property bool searchVisible: false
    readonly property RoomListScreenState screenState: Providers.roomListScreen
    readonly property bool chatsMode: screenState ? screenState.chatsMode : false
    // A selected Matrix space shows its tree in place of the list.
    readonly property string matrixSpaceId: screenState && !chatsMode ? screenState.matrixSpaceId : ""

    function openSearch() {
        searchVisible = true
        search.field.forceActiveFocus()
    }
    // By the room's ConversationKey, which names the account of its row.
    function openRoom(conversationKey) {
        Providers.router.go(Providers.router.roomLocation(conversationKey))
    }

    // A filter set before this screen existed (by the screen it replaced)
    // is shown, never left active unseen.
    Component.onCompleted: {
        if (Providers.roomSearchQuery.query !== "")
            searchVisible = true
        takeSearchRequest()
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: screen.panel ? panelHeader : pageHeader

    AppBar {
        id: pageHeader
        visible: !screen.panel
        title: screen.chatsMode ? "Ostrel" : (screen.screenState ? screen.screenState.spaceTitle : qsTr("Chats"))

        ActionButtons {}
        ProfileMenuButton {}
    }

    // The panel's header: its buttons at the end, the search and profile
    // buttons on a second line in a narrow pane. Declared in the order
    // they stand, which is the order Tab walks them.
    Item {
        id: panelHeader
        visible: screen.panel
        implicitHeight: panelButtons.implicitHeight + 12 + 4

        GridLayout {
            id: panelButtons
            readonly property real oneLineWidth: actionButtons.implicitWidth + searchAndProfile.implicitWidth
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 12
            columns: screen.width - 16 >= oneLineWidth ? 2 : 1
            rowSpacing: 0
            columnSpacing: 0

            ActionButtons {
                id: actionButtons
                Layout.alignment: Qt.AlignRight
            }
            Row {
                id: searchAndProfile
                Layout.alignment: Qt.AlignRight
                HeaderButton {
                    objectName: "searchToggle"
                    iconName: screen.searchVisible ? "search_off" : "search"
                    label: qsTr("Search")
                    onClicked: screen.searchVisible = !screen.searchVisible
                }
                ProfileMenuButton {}
            }
        }
    }

    // A search request raised elsewhere opens the full page's field.
    Connections {
        target: screen.panel ? null : Providers.roomSearchActive
        function onActiveChanged() { screen.takeSearchRequest() }
    }
    function takeSearchRequest() {
        if (!panel && Providers.roomSearchActive.active)
            Qt.callLater(() => {
                screen.searchVisible = true
                Providers.roomSearchActive.disable()
            })
    }
    Component.onDestruction: menu.close()

    Shortcut {
        sequences: ["Ctrl+F", "Ctrl+K"]
        enabled: screen.visible
        onActivated: screen.openSearch()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        SpaceTabBar {
            visible: screen.chatsMode && count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 40 : 0
        }
        VerificationBanner {
            compact: screen.width < 480
            Layout.fillWidth: true
        }
        RoomListHeader {
            id: search
            shown: screen.searchVisible
            Layout.fillWidth: true
            onResultsAsked: list.forceActiveFocus(Qt.TabFocusReason)
            onFirstResultAsked: {
                list.currentIndex = -1
                list.moveMark(1)
                if (list.currentItem && list.currentItem.kind === "room")
                    screen.openRoom(list.currentItem.conversationKey)
            }
        }

        SpaceHierarchyTree {
            objectName: "spaceHierarchyTree"
            visible: screen.matrixSpaceId !== ""
            matrixSpaceId: screen.matrixSpaceId
            selectedRoomId: entriesModel.selectedRoomId
            Layout.fillWidth: true
            Layout.fillHeight: true
            dragCard: roomDragCard
            onOpenRoom: roomId => screen.openRoom(roomId)
            onMenuRequested: (room, position, sheet) => sheet ? menu.openSheet(room) : menu.openAt(room, position)
        }

        ListView {
            id: list
            objectName: "roomList"

            visible: screen.matrixSpaceId === ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            model: RoomListEntriesModel {
                id: entriesModel
                source: screen.screenState
                panel: screen.panel
                location: screen.panel ? Providers.router.path : ""
                accountMarks: Providers.allAccounts.marks
            }
            // Tab reaches the list as one stop; the arrow keys move through
            // its rooms and Return opens the marked one.
            activeFocusOnTab: true
            currentIndex: -1
            onActiveFocusChanged: if (activeFocus && currentIndex < 0) moveMark(1)

            function isRoom(row) {
                const item = itemAtIndex(row)
                return item && item.kind === "room"
            }
            function moveMark(step) {
                for (let row = currentIndex + step; row >= 0 && row < count; row += step) {
                    positionViewAtIndex(row, ListView.Contain)
                    if (isRoom(row)) {
                        currentIndex = row
                        return
                    }
                }
            }
            Keys.onUpPressed: moveMark(-1)
            Keys.onDownPressed: moveMark(1)
            Keys.onReturnPressed: if (currentItem && currentItem.kind === "room") screen.openRoom(currentItem.conversationKey)
            Keys.onEnterPressed: if (currentItem && currentItem.kind === "room") screen.openRoom(currentItem.conversationKey)
            Keys.onMenuPressed: if (currentItem && currentItem.kind === "room") menu.openAt(currentItem, currentItem.mapToItem(null, 24, currentItem.height / 2))

            delegate: RoomListEntryRow {
                id: entryRow
                width: ListView.view.width
                listHeight: list.height
                entries: entriesModel
                dragCard: roomDragCard
                keyboardMarked: ListView.isCurrentItem && list.activeFocus
                onOpenRequested: {
                    list.currentIndex = index
                    screen.openRoom(conversationKey)
                }
                onMenuRequested: (position, sheet) => sheet ? menu.openSheet(entryRow) : menu.openAt(entryRow, position)
            }
        }
    }

    RoomContextMenu {
        id: menu
        onSnack: text => snackBar.show(text)
    }

    RoomDragCard {
        id: roomDragCard
        parent: Overlay.overlay
    }

    SnackBar {
        id: snackBar
        objectName: "roomListSnackBar"
        timeout: 2000
        parent: Overlay.overlay
    }
    Connections {
        target: Providers.roomActions
        enabled: screen.visible
        function onFailed(message) { snackBar.show(message) }
    }

    // Saved messages and the room forms, which live with the window.
    component ActionButtons: Row {
        HeaderButton {
            objectName: "savedMessagesButton"
            iconName: "bookmark_border"
            label: qsTr("Saved Messages")
            onClicked: Providers.router.go("/bookmarks")
        }
        HeaderButton {
            objectName: "newDirectMessageAction"
            iconName: "add_comment"
            label: qsTr("New DM")
            onClicked: ApplicationWindow.window.roomForms.openNewDirectMessage()
        }
        HeaderButton {
            objectName: "createRoomAction"
            iconName: "group_add"
            label: qsTr("Create Room")
            onClicked: ApplicationWindow.window.roomForms.openCreateRoom()
        }
        HeaderButton {
            objectName: "joinRoomAction"
            iconName: "login"
            label: qsTr("Join Room")
            onClicked: ApplicationWindow.window.roomForms.openJoinRoom()
        }
    }

    component HeaderButton: ToolButton {
        id: button

        property string iconName
        property string label

        implicitWidth: 40
        implicitHeight: 40
        contentItem: AppIcon {
            name: button.iconName
            size: 20
            color: Providers.theme.colors.onSurfaceVariant
        }
        TipHold { id: tipHold; button: button }
        ToolTip.visible: tipHold.shown
        ToolTip.delay: 500
        ToolTip.text: label
        FocusRing {}
    }
}
