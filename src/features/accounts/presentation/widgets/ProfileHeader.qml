import QtQuick
import QtQuick.Layouts
import Ostrel

// The account at the top of the profile menu (the avatar beside the name and
// the account's id as its network writes it) or of the profile sheet (`centred`: the avatar above them).
GridLayout {
    id: header

    property string name
    property string userId
    property string avatarUrl
    property real avatarSize: 48
    property bool centred: false

    columns: centred ? 1 : 2
    columnSpacing: 12
    rowSpacing: 12

    AvatarWidget {
        size: header.avatarSize
        url: header.avatarUrl
        name: header.name
        Layout.rowSpan: header.centred ? 1 : 2
        Layout.alignment: header.centred ? Qt.AlignHCenter : Qt.AlignVCenter
    }
    ColumnLayout {
        spacing: 2
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter

        AppText {
            objectName: "profileName"
            role: header.centred ? "titleMedium" : "titleSmall"
            font.weight: Font.Bold
            text: header.name
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            horizontalAlignment: header.centred ? Text.AlignHCenter : Text.AlignLeft
            Layout.fillWidth: true
        }
        // Whole: a Session ID is read and compared to the last digit.
        AppText {
            objectName: "profileUserId"
            role: "bodySmall"
            color: Providers.theme.colors.onSurfaceVariant
            text: header.userId
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: header.centred ? Text.AlignHCenter : Text.AlignLeft
            Layout.fillWidth: true
        }
    }
}
