import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/search": rooms by name and messages of every account. The typed text
// feeds the application's search, which outlives the screen; the body shows
// that search's state, and a tapped result opens its conversation.
Page {
    id: screen

    readonly property SearchNotifier search: Providers.search
    // "prompt", "searching", "results" or "empty".
    readonly property string bodyState: {
        if (search.query.length === 0)
            return "prompt"
        if (search.isSearching)
            return "searching"
        return rooms.count > 0 || messages.count > 0 ? "results" : "empty"
    }

    function faded(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, alpha)
    }

    function open(roomId) {
        Providers.router.go(Providers.router.roomLocation(roomId))
    }

    // From a result (or from the field, through the clear button beside
    // it) to the next or previous one; Up from the first goes back to the
    // field.
    function step(from, forward) {
        const next = from.nextItemInFocusChain(forward)
        for (let item = next; item; item = item.parent) {
            if (item === sections)
                return next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        }
        if (!forward)
            field.forceActiveFocus(Qt.BacktabFocusReason)
    }

    // Tab from the field or the clear button: the first result, when any.
    function focusFirstResult() {
        if (screen.bodyState !== "results")
            return false
        for (let i = 0; i < sections.children.length; ++i) {
            const item = sections.children[i]
            if (item.visible && item.activeFocusOnTab) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
        }
        return false
    }

    // Keeps the result that takes the keyboard focus in view.
    function reveal(tile) {
        const top = tile.mapToItem(sections, 0, 0).y
        if (top < results.contentY)
            results.contentY = top
        else if (top + tile.height > results.contentY + results.height)
            results.contentY = top + tile.height - results.height
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: ToolBar {
        implicitHeight: 64
        background: Rectangle { color: Providers.theme.colors.surface }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4

            BackButton {}
            TextField {
                id: field
                objectName: "searchField"
                placeholderText: qsTr("Search rooms and messages...")
                placeholderTextColor: Providers.theme.colors.onSurfaceVariant
                color: Providers.theme.colors.onSurface
                selectionColor: Providers.theme.colors.primaryContainer
                selectedTextColor: Providers.theme.colors.onPrimaryContainer
                font.pixelSize: Math.round(16 * TextScale.factor)
                background: null
                Layout.fillWidth: true
                onTextChanged: screen.search.updateQuery(text)
                Keys.onDownPressed: screen.step(clearButton, true)
                Keys.onTabPressed: event => event.accepted = screen.focusFirstResult()
                // The screen is for typing: the field takes the keyboard.
                Component.onCompleted: Qt.callLater(forceActiveFocus)
            }
            ToolButton {
                id: clearButton
                objectName: "clearSearchButton"
                visible: field.text.length > 0
                contentItem: AppIcon { name: "close"; color: Providers.theme.colors.onSurfaceVariant }
                // Return as Space; the field keeps the keyboard once the
                // button is gone.
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onTabPressed: event => event.accepted = screen.focusFirstResult()
                onClicked: {
                    field.clear()
                    screen.search.clear()
                    field.forceActiveFocus(Qt.OtherFocusReason)
                }

                FocusRing {}
                SideToolTip { text: qsTr("Clear") }
            }
        }
    }

    ColumnLayout {
        objectName: "searchPrompt"
        anchors.centerIn: parent
        visible: screen.bodyState === "prompt"
        spacing: 16

        AppIcon {
            name: "search"
            size: 64
            color: screen.faded(Providers.theme.colors.onSurfaceVariant, 0.4)
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "titleMedium"
            text: qsTr("Search your chats")
            color: screen.faded(Providers.theme.colors.onSurfaceVariant, 0.6)
            Layout.alignment: Qt.AlignHCenter
        }
    }

    BusyIndicator {
        objectName: "searchBusy"
        anchors.centerIn: parent
        visible: running
        running: screen.bodyState === "searching"
    }

    ColumnLayout {
        objectName: "searchNoResults"
        anchors.centerIn: parent
        visible: screen.bodyState === "empty"
        spacing: 12

        AppIcon {
            name: "search_off"
            size: 48
            color: Providers.theme.colors.outline
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            role: "bodyLarge"
            text: qsTr("No results found")
            color: Providers.theme.colors.outline
            Layout.alignment: Qt.AlignHCenter
        }
    }

    component SectionHeader: AppText {
        role: "titleSmall"
        color: Providers.theme.colors.primary
        font.weight: Font.DemiBold
        leftPadding: 16
        rightPadding: 16
        topPadding: 16
        bottomPadding: 8
        Layout.fillWidth: true
    }

    Flickable {
        id: results
        objectName: "searchResults"
        anchors.fill: parent
        visible: screen.bodyState === "results"
        clip: true
        contentHeight: sections.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            width: parent.width
            spacing: 0

            // The results are Tab stops, walked by Up and Down and opened by
            // Return; the one that takes the focus comes into view.
            Keys.onUpPressed: screen.step(Window.activeFocusItem, false)
            Keys.onDownPressed: screen.step(Window.activeFocusItem, true)
            Keys.onReturnPressed: Window.activeFocusItem.clicked()
            Keys.onEnterPressed: Window.activeFocusItem.clicked()
            Connections {
                target: screen.Window.window
                function onActiveFocusItemChanged() {
                    const focused = screen.Window.activeFocusItem
                    if (focused && focused.parent === sections)
                        screen.reveal(focused)
                }
            }

            SectionHeader {
                objectName: "roomsHeader"
                visible: rooms.count > 0
                text: qsTr("Rooms")
            }
            Repeater {
                id: rooms
                model: RoomListModel { source: screen.search.roomResults }

                ListTile {
                    required property string conversationKey
                    required property string displayName
                    required property var avatarUrl
                    required property var lastMessagePreview
                    required property var lastMessageTimestamp

                    objectName: "roomResult"
                    title: displayName
                    subtitle: lastMessagePreview || ""
                    Layout.fillWidth: true
                    leading: AvatarWidget { url: avatarUrl || ""; name: displayName; size: 40 }
                    trailing: AppText {
                        role: "bodySmall"
                        visible: !!lastMessageTimestamp
                        text: lastMessageTimestamp ? DateTimeX.chatTimestamp(lastMessageTimestamp) : ""
                        color: Providers.theme.colors.onSurfaceVariant
                        wrapMode: Text.NoWrap
                    }
                    onClicked: screen.open(conversationKey)
                    focusPolicy: Qt.StrongFocus
                }
            }
            SectionHeader {
                objectName: "messagesHeader"
                visible: messages.count > 0
                text: qsTr("Messages")
            }
            Repeater {
                id: messages
                model: screen.search.messageResults

                SearchResultTile {
                    required property string roomId

                    objectName: "messageResult"
                    query: screen.search.query
                    Layout.fillWidth: true
                    onClicked: screen.open(roomId)
                    focusPolicy: Qt.StrongFocus
                }
            }
        }
    }
}
