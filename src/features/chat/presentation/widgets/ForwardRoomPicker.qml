import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Chooses the Matrix room a message is forwarded to: "Forward to..." over a
// search field and the Matrix rooms of the room list; a tap on a room closes
// the picker and gives its id to `chosen`. Closing it any other way chooses
// nothing. A dialog of at most 400 by 500, as on every desktop platform.
AdaptivePopup {
    id: picker
    objectName: "forwardRoomPicker"

    signal chosen(string roomId)

    forceDialog: true
    dialogWidth: 400
    dialogMaxHeight: 500
    sheetFraction: 0.7
    minFraction: 0.4
    maxFraction: 0.9

    onAboutToShow: searchField.clear()
    onOpened: searchField.forceActiveFocus()

    ForwardRoomListModel {
        id: rooms
        source: Providers.roomList
        query: searchField.text
    }

    Item {
        implicitHeight: 500

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            AppText {
                objectName: "forwardPickerTitle"
                role: "titleMedium"
                text: qsTr("Forward to...")
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 16
                Layout.rightMargin: 16
            }

            PickerSearchField {
                id: searchField
                objectName: "forwardPickerSearch"
                placeholderText: qsTr("Search rooms...")
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                Keys.onDownPressed: list.forceActiveFocus()
            }

            ListView {
                id: list
                objectName: "forwardPickerList"
                clip: true
                model: rooms
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Layout.fillWidth: true
                Layout.fillHeight: true

                delegate: ListTile {
                    id: row

                    required property string roomId
                    required property string displayName
                    required property string avatarUrl
                    required property bool isEncrypted

                    objectName: "forwardPickerRow_" + displayName
                    width: ListView.view.width
                    title: displayName
                    onClicked: {
                        picker.close()
                        picker.chosen(roomId)
                    }
                    Keys.onReturnPressed: clicked()
                    leading: AvatarWidget {
                        url: row.avatarUrl
                        name: row.displayName
                        size: 40
                    }
                    trailing: AppIcon {
                        visible: row.isEncrypted
                        name: "lock"
                        size: 16
                        color: Providers.theme.colors.primary
                    }
                }
            }
        }
    }
}
