import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Chooses the room into which a user is invited: the room list narrowed by
// a search, without the rooms where the user already is. A successful
// invitation closes the picker and reports through `invited`; a failed one
// leaves it open and reports through `failed`.
AdaptivePopup {
    id: picker
    objectName: "roomInvitePicker"

    property string userId

    signal invited(string message)
    signal failed(string message)

    dialogWidth: 400
    dialogMaxHeight: 500
    sheetFraction: 0.6
    minFraction: 0.3
    maxFraction: 0.9
    onOpened: searchField.forceActiveFocus()

    RoomInvitePickerModel {
        id: rooms
        userId: picker.userId
        source: Providers.roomList
        onInvited: message => {
            picker.close()
            picker.invited(message)
        }
        onFailed: message => picker.failed(message)
    }

    // As tall as the dialog allows; the list takes what the rest leaves.
    Item {
        implicitHeight: 500

        ColumnLayout {
            anchors.fill: parent
            spacing: 8

            AppText {
                text: qsTr("Invite to Room")
                role: "titleLarge"
                font.bold: true
                Layout.leftMargin: 16
                Layout.topMargin: 16
            }
            AppTextField {
                id: searchField
                objectName: "inviteSearchField"
                label: qsTr("Search rooms...")
                leadingIcon: "search"
                onTextChanged: rooms.searchText = text
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Keys.onDownPressed: list.forceActiveFocus()
            }
            AppText {
                objectName: "noInviteRooms"
                visible: list.count === 0
                text: qsTr("No rooms available")
                color: Providers.theme.colors.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
            }
            ListView {
                id: list
                objectName: "inviteRoomList"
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

                    objectName: "inviteRoom_" + displayName
                    width: ListView.view.width
                    title: displayName
                    onClicked: rooms.invite(roomId)
                    leading: AvatarWidget { url: row.avatarUrl; name: row.displayName; size: 40 }
                    trailing: ToolButton {
                        contentItem: AppIcon { name: "person_add"; color: Providers.theme.colors.primary }
                        Accessible.name: qsTr("Invite")
                        focusPolicy: Qt.NoFocus
                        onClicked: rooms.invite(row.roomId)
                    }
                }
            }
        }
    }
}
