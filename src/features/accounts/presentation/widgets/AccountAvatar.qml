import QtQuick
import QtQuick.Controls
import Ostrel

// The active account's picture, following it live: its avatar (or initials),
// a person icon when no account is active, a small progress ring while the
// account loads and an error icon when it failed.
Item {
    id: avatar

    property real size: 28
    readonly property ActiveAccountState account: Providers.activeAccount

    implicitWidth: size
    implicitHeight: size

    AvatarWidget {
        objectName: "accountAvatarPicture"
        anchors.fill: parent
        visible: avatar.account.status === AsyncState.Data && avatar.account.hasAccount
        size: avatar.size
        url: avatar.account.avatarUrl
        name: avatar.account.name
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: avatar.account.status === AsyncState.Error
                 || (avatar.account.status === AsyncState.Data && !avatar.account.hasAccount)
        color: Providers.theme.colors.primaryContainer

        AppIcon {
            anchors.centerIn: parent
            name: avatar.account.status === AsyncState.Error ? "error_outline" : "person"
            size: avatar.size * 0.6
            color: Providers.theme.colors.onPrimaryContainer
        }
    }

    BusyIndicator {
        anchors.fill: parent
        visible: avatar.account.status === AsyncState.Loading
        running: visible
        padding: 0
    }
}
