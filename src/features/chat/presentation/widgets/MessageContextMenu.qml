import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The actions on one message: `openBeside` shows them as a popup beside an
// area of the window that it keeps clear, its top-left corner at the area's
// bottom-left (its bottom-left corner at the area's top-left where it does
// not fit below): the pointer of a secondary click, or the marked message
// when the menu comes from the keyboard. `openSheet` shows them as a bottom
// sheet that begins with the quick reactions (a long press). Both wait for
// the message's bookmark state before they open. "React" opens the reaction
// picker, "Delete" asks first, "Forward" asks the window to forward.
Item {
    id: menu

    property string roomId
    property bool asSheet
    // In window coordinates; empty for a pointer.
    property rect keptClear
    readonly property var labels: ({
        retry: [qsTr("Retry"), "refresh"],
        reply: [qsTr("Reply"), "reply"],
        react: [qsTr("React"), "add_reaction"],
        copy: [qsTr("Copy"), "content_copy"],
        save: [qsTr("Save"), "save_alt"],
        bookmark: [qsTr("Bookmark"), "bookmark_border"],
        forward: [qsTr("Forward"), "forward"],
        edit: [qsTr("Edit"), "edit"],
        delete: [qsTr("Delete"), "delete_outline"]
    })

    signal snack(string text, int durationMs)
    signal forwardRequested(string roomId, string eventId)

    function openBeside(eventId, sceneArea) {
        asSheet = false
        keptClear = sceneArea
        actions.prepare(eventId)
    }
    function openSheet(eventId) {
        asSheet = true
        actions.prepare(eventId)
    }
    function close() {
        popup.close()
        sheet.close()
    }

    function labelOf(value) {
        if (value === "bookmark" && actions.bookmarked)
            return [qsTr("Remove bookmark"), "bookmark"]
        return labels[value]
    }

    function handle(value) {
        if (value === "retry") actions.retrySend()
        else if (value === "reply") actions.reply()
        else if (value === "react") picker.open()
        else if (value === "copy") actions.copy()
        else if (value === "save") actions.save()
        else if (value === "bookmark") actions.toggleBookmark()
        else if (value === "forward") menu.forwardRequested(menu.roomId, actions.eventId)
        else if (value === "edit") actions.edit()
        else if (value === "delete") deleteDialog.open()
    }

    MessageMenu {
        id: actions
        roomId: menu.roomId
        onPrepared: {
            if (menu.asSheet) {
                sheet.open()
            } else {
                popup.x = popup.parent.mapFromItem(null, menu.keptClear.x, 0).x
                popup.keepBesideArea()
                popup.open()
            }
        }
        onToast: (text, icon) => ToastOverlay.showToast(menu, text, icon)
        onSnack: (text, durationMs) => menu.snack(text, durationMs)
    }

    Popup {
        id: popup
        objectName: "messageMenu"

        parent: Overlay.overlay
        margins: 8
        padding: 0
        topPadding: 8
        bottomPadding: 8
        width: 220
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 4
            color: Providers.theme.colors.surfaceContainer
            border.width: 1
            border.color: Providers.theme.colors.outlineVariant
        }
        contentItem: MenuEntries {
            onChosen: value => {
                popup.close()
                menu.handle(value)
            }
        }
        // Above the area when it does not fit below (its height is known
        // only once its entries are laid out): pushed up into the window, it
        // would hide the message it acts on. Where neither side holds it,
        // it takes the end of the window that hides less of the area.
        function keepBesideArea() {
            const area = parent.mapFromItem(null, menu.keptClear)
            const highest = margins
            const lowest = Math.max(highest, parent.height - margins - height)
            const hidden = top => Math.max(0, Math.min(area.y + area.height, top + height) - Math.max(area.y, top))
            if (area.y + area.height <= lowest)
                y = area.y + area.height
            else if (area.y - height >= highest)
                y = area.y - height
            else
                y = hidden(lowest) < hidden(highest) ? lowest : highest
        }
        onHeightChanged: if (visible) keepBesideArea()
        onOpened: {
            keepBesideArea()
            contentItem.focusFirst()
        }
    }

    Drawer {
        id: sheet
        objectName: "messageMenuSheet"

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

                RowLayout {
                    visible: actions.canReact
                    spacing: 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    Repeater {
                        model: actions.quickReactions
                        delegate: ItemDelegate {
                            required property string modelData
                            required property int index
                            objectName: "quickReaction_" + index
                            padding: 8
                            focusPolicy: Qt.StrongFocus
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignHCenter
                            background: Rectangle {
                                radius: 20
                                color: parent.hovered || parent.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                            }
                            contentItem: ReactionKey { key: modelData; size: 28 }
                            onClicked: {
                                sheet.close()
                                actions.react(modelData)
                            }
                        }
                    }
                }
                Rectangle {
                    visible: actions.canReact
                    height: 1
                    color: Providers.theme.colors.outlineVariant
                    Layout.fillWidth: true
                }
                MenuEntries {
                    onChosen: value => {
                        sheet.close()
                        menu.handle(value)
                    }
                    Layout.fillWidth: true
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    ReactionPicker {
        id: picker
        roomId: menu.roomId
        recentKeys: actions.recentReactions
        emoji: actions.pickerEmoji
        onPicked: key => actions.react(key)
        onPickedEmoji: emoji => actions.reactWithEmoji(emoji)
    }

    AccountDialog {
        id: deleteDialog
        objectName: "deleteMessageDialog"

        title: qsTr("Delete message")
        confirmText: qsTr("Delete")
        danger: true
        onConfirmed: actions.remove()

        AppText {
            text: qsTr("Are you sure you want to delete this message? This cannot be undone.")
            color: Providers.theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    // One 48 px row per entry: its icon (20), 12 px, its label; "Delete" in
    // the error colour. Up and Down move between them.
    component MenuEntries: ColumnLayout {
        id: column

        signal chosen(string value)

        function focusFirst() {
            if (entries.count > 0)
                entries.itemAt(0).forceActiveFocus()
        }

        spacing: 0

        Repeater {
            id: entries
            model: actions.entries

            delegate: ItemDelegate {
                id: entry
                required property string modelData
                required property int index
                readonly property bool danger: modelData === "delete"
                readonly property var label: menu.labelOf(modelData)

                objectName: "messageMenu_" + modelData
                implicitHeight: 48
                leftPadding: 16
                rightPadding: 16
                Layout.fillWidth: true
                background: Rectangle {
                    color: entry.hovered || entry.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                }
                // The first arrow after the menu opened marks the entry that
                // holds the focus unseen (the first), as a menu does; the
                // next ones move.
                function step(by) {
                    if (!entry.visualFocus) {
                        entry.focusReason = Qt.TabFocusReason
                        return
                    }
                    if (entries.itemAt(index + by))
                        entries.itemAt(index + by).forceActiveFocus(Qt.TabFocusReason)
                }
                Keys.onDownPressed: step(1)
                Keys.onUpPressed: step(-1)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: column.chosen(modelData)
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon {
                        name: entry.label[1]
                        size: 20
                        color: entry.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurfaceVariant
                        Layout.preferredWidth: 20
                    }
                    AppText {
                        role: "bodyLarge"
                        text: entry.label[0]
                        color: entry.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurface
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
