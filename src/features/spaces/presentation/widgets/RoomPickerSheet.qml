import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Chooses the rooms of a manual space from the whole room list: a search
// field over the rooms, each with a check box; ticks keep the order in which
// they were made. Done writes them into the space; closing any other way
// (Escape, a press outside) writes nothing. A dialog of at most 480 by 600,
// as on every desktop platform.
AdaptivePopup {
    id: sheet
    objectName: "roomPickerSheet"

    required property var spaceId
    // Made for this opening and gone with it; held as a script value so
    // that it lives as long as the sheet.
    property var picker: null

    forceDialog: true
    dialogWidth: 480
    dialogMaxHeight: 600
    sheetFraction: 0.7
    minFraction: 0.4
    maxFraction: 0.9

    Component.onCompleted: picker = Providers.roomPickers.open(spaceId)
    Component.onDestruction: if (picker) picker.destroy()
    onOpened: searchField.forceActiveFocus()

    Binding {
        target: sheet.picker
        property: "source"
        value: Providers.roomList
        when: sheet.picker !== null
        restoreMode: Binding.RestoreNone
    }

    // As tall as the dialog allows; the list takes what the rest leaves.
    Item {
        implicitHeight: 600

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 16
                Layout.rightMargin: 16

                AppText {
                    objectName: "roomPickerTitle"
                    role: "titleLarge"
                    text: qsTr("Add rooms to ") + "\"" + (sheet.picker ? sheet.picker.spaceName : "") + "\""
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                TextButton {
                    objectName: "roomPickerDone"
                    text: qsTr("Done")
                    onClicked: {
                        if (sheet.picker)
                            sheet.picker.done()
                        sheet.close()
                    }
                }
            }

            PickerSearchField {
                id: searchField
                objectName: "roomPickerSearch"
                placeholderText: qsTr("Search rooms...")
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                onTextChanged: if (sheet.picker) sheet.picker.searchText = text
                Keys.onDownPressed: rooms.forceActiveFocus()
            }

            ListView {
                id: rooms
                objectName: "roomPickerList"
                clip: true
                model: sheet.picker
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Up and Down mark a room, Space or Return ticks it; Up from
                // the first room goes back to the search.
                function toggleMarked() {
                    if (currentItem)
                        sheet.picker.toggle(currentItem.roomId)
                }
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                Keys.onReturnPressed: toggleMarked()
                Keys.onEnterPressed: toggleMarked()
                Keys.onSpacePressed: toggleMarked()
                Keys.onUpPressed: event => {
                    if (currentIndex <= 0)
                        searchField.forceActiveFocus(Qt.BacktabFocusReason)
                    else
                        event.accepted = false
                }

                delegate: ListTile {
                    id: row

                    required property int index
                    required property string roomId
                    required property string displayName
                    required property string avatarUrl
                    required property bool ticked

                    objectName: "roomPickerRow_" + displayName
                    width: ListView.view.width
                    title: displayName
                    keyboardMarked: ListView.isCurrentItem && rooms.activeFocus
                    focusPolicy: Qt.NoFocus
                    onClicked: sheet.picker.toggle(roomId)
                    leading: AvatarWidget {
                        url: row.avatarUrl
                        name: row.displayName
                        size: 40
                    }
                    trailing: CheckBox {
                        objectName: "roomPickerCheck_" + row.displayName
                        checked: row.ticked
                        focusPolicy: Qt.NoFocus
                        // The model holds the tick; a press only asks to flip it.
                        nextCheckState: () => checkState
                        onClicked: sheet.picker.toggle(row.roomId)
                    }
                }
            }
        }
    }
}
