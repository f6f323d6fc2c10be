import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The entries of the profile menu, shared by the popup menu and the sheet
// (`sheet`, with a larger centred header and taller rows). Demo mode leaves
// only the picture, saved messages and sign-out; the profile entries
// (picture, name, status, deactivation) are a Matrix account's alone.
// `userId` is the account's id as its network writes it, shown whole and
// copied by "copy_id". `chosen` carries the chosen
// entry's value: "copy_id", "view_pfp", "change_pfp", "edit_name", "set_status", "bookmarks",
// "manage_accounts", "sign_out", "sign_out_purge", "deactivate", or
// "switch_" + the user id of another account. The arrow keys move the
// keyboard focus through the entries, Return chooses one.
ColumnLayout {
    id: content

    property bool sheet: false
    property string name
    property string userId
    property string protocol: "matrix"
    readonly property bool profileEntries: !demo && protocol === "matrix"
    property string avatarUrl
    property bool demo: false
    property AccountListModel otherAccounts

    signal chosen(string value)

    // Focuses the entry `step` places after (or before) the focused one,
    // wrapping around; the first (or last) when none has the focus.
    function moveFocus(step) {
        const entries = []
        const collect = items => {
            for (let i = 0; i < items.length; ++i) {
                const item = items[i]
                if (!item.visible)
                    continue
                if (typeof item.clicked === "function")
                    entries.push(item)
                else if (item === otherRows)
                    collect(item.children)
            }
        }
        collect(children)
        if (entries.length === 0)
            return
        let index = entries.findIndex(entry => entry.activeFocus)
        index = index < 0 ? (step > 0 ? 0 : entries.length - 1) : (index + step + entries.length) % entries.length
        entries[index].forceActiveFocus(Qt.TabFocusReason)
    }

    focus: true
    Keys.onUpPressed: moveFocus(-1)
    Keys.onDownPressed: moveFocus(1)

    component Divider: Item {
        property real space: 16
        implicitHeight: space
        Layout.fillWidth: true
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 1
            color: Providers.theme.colors.outlineVariant
        }
    }

    component Entry: ProfileMenuEntry {
        sheet: content.sheet
        onClicked: content.chosen(value)
    }

    spacing: 0

    ProfileHeader {
        name: content.name
        userId: content.userId
        avatarUrl: content.avatarUrl
        avatarSize: content.sheet ? 64 : 48
        centred: content.sheet
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: content.sheet ? 16 : 8
        Layout.bottomMargin: content.sheet ? 16 : 8
    }
    Divider { space: content.sheet ? 1 : 16 }

    Entry {
        value: "copy_id"
        iconName: "content_copy"
        label: content.protocol === "session" ? qsTr("Copy Session ID") : qsTr("Copy user ID")
        visible: !content.demo
    }
    Entry { value: "view_pfp"; iconName: "zoom_in"; label: qsTr("View profile picture") }
    Entry { value: "change_pfp"; iconName: "photo_camera"; label: qsTr("Change profile picture"); visible: content.profileEntries }
    Entry { value: "edit_name"; iconName: "edit"; label: qsTr("Edit display name"); visible: content.profileEntries }
    Entry {
        value: "set_status"
        iconName: "mood"
        label: qsTr("Set a status")
        visible: content.profileEntries
        // The own status beneath, following it.
        subtitle: Providers.ownStatus.statusLine
    }

    Divider { visible: others.count > 0 && !content.demo }
    AppText {
        visible: others.count > 0 && !content.demo
        role: content.sheet ? "labelSmall" : "labelMedium"
        font.pixelSize: Math.round(12 * TextScale.factor)
        font.weight: Font.DemiBold
        color: content.sheet ? Providers.theme.colors.onSurfaceVariant : Providers.theme.colors.onSurface
        text: qsTr("Other accounts")
        verticalAlignment: Text.AlignVCenter
        Layout.fillWidth: true
        Layout.preferredHeight: content.sheet ? implicitHeight : 32
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: content.sheet ? 12 : 0
        Layout.bottomMargin: content.sheet ? 4 : 0
    }
    // In a column of their own: a layout keeps the rows it was last laid out
    // with until it is polished, which a closed sheet never is, and a
    // resize of the window lays it out with a row that a sign-out took away.
    Column {
        id: otherRows
        Layout.fillWidth: true

        Repeater {
            id: others
            model: content.demo ? null : content.otherAccounts
            delegate: ItemDelegate {
                id: otherAccount
                objectName: "profileEntry_switch_" + model.userId
                width: otherRows.width
                implicitHeight: content.sheet ? 64 : 56
                leftPadding: 16
                rightPadding: 16
                onClicked: content.chosen("switch_" + model.userId)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()

                FocusRing { inset: 2 }

                background: Rectangle {
                    color: otherAccount.down ? Providers.theme.colors.surfaceContainerHighest
                         : otherAccount.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
                }

                contentItem: RowLayout {
                    spacing: 12

                    AvatarWidget {
                        size: content.sheet ? 36 : 32
                        url: model.avatarUrl
                        name: model.name
                    }
                    ColumnLayout {
                        spacing: 0
                        Layout.fillWidth: true

                        AppText {
                            role: "bodyMedium"
                            text: model.name
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            Layout.fillWidth: true
                        }
                        AppText {
                            font.pixelSize: Math.round(11 * TextScale.factor)
                            color: Providers.theme.colors.onSurfaceVariant
                            text: model.shownUserId
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }

    Divider {}
    Entry { value: "bookmarks"; iconName: "bookmark"; label: qsTr("Saved messages") }
    Entry { value: "manage_accounts"; iconName: "group"; label: qsTr("Manage accounts"); visible: !content.demo }
    Entry { value: "sign_out"; iconName: "logout"; label: qsTr("Sign out") }
    Entry { value: "sign_out_purge"; iconName: "delete_forever"; label: qsTr("Sign out & clear data"); danger: true; visible: !content.demo }
    Divider { visible: content.profileEntries }
    Entry { value: "deactivate"; iconName: "person_off"; label: qsTr("Deactivate account"); danger: true; visible: content.profileEntries }
    Item { implicitHeight: content.sheet ? 8 : 0 }
}
