import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The actions on one room: its manual spaces, mark as read, pin, hide, its
// wallpaper, the notification mode and leave (after a confirmation). `openAt` shows them as
// a popup at the pointer, `openSheet` as a bottom sheet; both read the
// room's state once as they open. Mark-read and leave are offered only for
// rooms that their own account can reach. Short confirmations go out
// through `snack`.
Item {
    id: menu

    property string roomId
    property string displayName
    property string accountUserId
    property int unreadCount
    property var entries: []

    signal snack(string text)

    function prepare(room) {
        roomId = room.roomId
        displayName = room.displayName
        accountUserId = room.accountUserId
        unreadCount = room.unreadCount
        entries = entriesFor(Providers.roomActions.menuState(roomId),
                             Providers.roomActions.canReach(roomId, accountUserId))
    }
    function openAt(room, scenePosition) {
        prepare(room)
        const inWindow = popup.parent.mapFromItem(null, scenePosition.x, scenePosition.y)
        popup.x = inWindow.x
        popup.y = inWindow.y
        popup.open()
    }
    function openSheet(room) {
        prepare(room)
        sheet.open()
    }
    function close() {
        popup.close()
        sheet.close()
    }

    function entriesFor(state, reachable) {
        const list = []
        if (state.spaces.length > 0) {
            list.push({ kind: "header", text: qsTr("Add to Space") })
            for (const space of state.spaces)
                list.push({ kind: "space", action: "space:" + space.id, text: space.name, checked: space.contains })
            list.push({ kind: "divider" })
        }
        if (unreadCount !== 0 && reachable)
            list.push({ kind: "entry", action: "mark_as_read", text: qsTr("Mark as read"), icon: "mark_email_read" })
        list.push(state.pinned ? { kind: "entry", action: "pin", text: qsTr("Unpin"), icon: "push_pin" }
                               : { kind: "entry", action: "pin", text: qsTr("Pin"), icon: "push_pin", outlined: true })
        list.push(state.hidden ? { kind: "entry", action: "hide", text: qsTr("Unhide"), icon: "visibility" }
                               : { kind: "entry", action: "hide", text: qsTr("Hide"), icon: "visibility_off" })
        list.push({ kind: "entry", action: "set_wallpaper", text: qsTr("Set wallpaper"), icon: "wallpaper" })
        const modes = [[qsTr("Notifications: All"), "notifications"],
                       [qsTr("Notifications: Mentions"), "notifications_paused"],
                       [qsTr("Notifications: Muted"), "notifications_off"]]
        const mode = modes[state.notifyMode]
        list.push({ kind: "entry", action: "notify", text: mode[0], icon: mode[1] })
        if (reachable) {
            list.push({ kind: "divider" })
            list.push({ kind: "entry", action: "leave", text: qsTr("Leave Room"), icon: "logout", danger: true })
        }
        return list
    }

    function handle(action) {
        if (action.startsWith("space:")) {
            const id = Number(action.slice(6))
            const text = Number.isInteger(id) ? Providers.roomActions.toggleRoomInSpace(id, roomId) : ""
            if (text !== "")
                snack(text)
        } else if (action === "mark_as_read") {
            Providers.roomActions.markAsRead(roomId, accountUserId)
        } else if (action === "pin") {
            Providers.roomPrefs.togglePin(roomId)
        } else if (action === "hide") {
            Providers.roomPrefs.toggleHide(roomId)
        } else if (action === "set_wallpaper") {
            ApplicationWindow.window.showWallpaperPickerSheet("room:" + roomId)
        } else if (action === "notify") {
            snack(Providers.roomActions.cycleNotifyMode(roomId))
        } else if (action === "leave") {
            leaveDialog.open()
        }
    }

    Popup {
        id: popup
        objectName: "roomMenu"

        parent: Overlay.overlay
        // Opens right of and below the pointer, moved inward to fit.
        margins: 8
        padding: 0
        topPadding: 8
        bottomPadding: 8
        width: 260
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 4
            color: Providers.theme.colors.surfaceContainer
            border.width: 1
            border.color: Providers.theme.colors.outlineVariant
        }
        onOpened: contentItem.focusFrom(0, 1)
        contentItem: MenuEntries {
            sheet: false
            onChosen: action => {
                popup.close()
                menu.handle(action)
            }
        }
    }

    Drawer {
        id: sheet
        objectName: "roomMenuSheet"

        parent: Overlay.overlay
        edge: Qt.BottomEdge
        width: parent.width
        height: Math.min(sheetContent.implicitHeight, parent.height * 0.9)
        modal: true
        Overlay.modal: Scrim {}
        background: Rectangle {
            color: Providers.theme.colors.surfaceContainerLow
            radius: 16
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
        }
        contentItem: Flickable {
            contentHeight: sheetContent.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: sheetContent
                width: parent.width
                spacing: 0

                AppText {
                    role: "titleMedium"
                    text: menu.displayName
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                    Layout.margins: 16
                    Layout.bottomMargin: 8
                }
                MenuEntries {
                    sheet: true
                    onChosen: action => {
                        sheet.close()
                        menu.handle(action)
                    }
                    Layout.fillWidth: true
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    AccountDialog {
        id: leaveDialog
        objectName: "leaveRoomDialog"

        title: qsTr("Leave Room")
        confirmText: qsTr("Leave")
        danger: true
        onConfirmed: Providers.roomActions.leave(menu.roomId, menu.accountUserId)

        AppText {
            text: qsTr("Are you sure you want to leave \"%1\"?").arg(menu.displayName)
            color: Providers.theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    // The entries as rows; `sheet` picks the sheet's look (check boxes,
    // list rows) over the popup's (check marks, 48 px rows).
    component MenuEntries: ColumnLayout {
        id: column

        property bool sheet

        signal chosen(string action)

        spacing: 0

        // Gives the keyboard focus to the first entry from `index` on in
        // the direction of `step`, over headers and dividers.
        function focusFrom(index, step) {
            for (let i = index; i >= 0 && i < rows.count; i += step) {
                const row = rows.itemAt(i).item
                if (row instanceof ItemDelegate) {
                    row.forceActiveFocus(Qt.TabFocusReason)
                    return
                }
            }
        }

        Repeater {
            id: rows
            model: menu.entries

            delegate: Loader {
                required property var modelData
                required property int index
                Layout.fillWidth: true
                sourceComponent: modelData.kind === "header" ? headerRow
                               : modelData.kind === "divider" ? dividerRow : entryRow

                Component {
                    id: headerRow
                    AppText {
                        role: "labelMedium"
                        text: modelData.text
                        font.weight: Font.DemiBold
                        color: Providers.theme.colors.onSurfaceVariant
                        leftPadding: 16
                        topPadding: 8
                        bottomPadding: 4
                    }
                }
                Component {
                    id: dividerRow
                    Item {
                        implicitHeight: 16
                        Rectangle {
                            anchors.centerIn: parent
                            width: parent.width
                            height: 1
                            color: Providers.theme.colors.outlineVariant
                        }
                    }
                }
                Component {
                    id: entryRow
                    ItemDelegate {
                        objectName: "roomMenu_" + modelData.action
                        implicitHeight: column.sheet && modelData.kind === "space" ? 40 : 48
                        leftPadding: 16
                        rightPadding: 16
                        background: Rectangle {
                            color: parent.hovered || parent.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                        }
                        Keys.onDownPressed: column.focusFrom(index + 1, 1)
                        Keys.onUpPressed: column.focusFrom(index - 1, -1)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: column.chosen(modelData.action)
                        contentItem: RowLayout {
                            spacing: 8
                            AppIcon {
                                readonly property bool space: modelData.kind === "space"
                                name: space ? (column.sheet ? (modelData.checked ? "check_box" : "check_box_outline_blank")
                                                            : (modelData.checked ? "check" : ""))
                                            : modelData.icon
                                size: 18
                                color: space ? Providers.theme.colors.primary
                                             : modelData.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurfaceVariant
                                Layout.preferredWidth: 18
                            }
                            AppText {
                                role: "bodyLarge"
                                text: modelData.text
                                color: modelData.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurface
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                                Layout.fillWidth: true
                            }
                        }
                    }
                }
            }
        }
    }
}
