import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One member of the room information sheet: avatar, name with the role
// badge, user id. A member the account may act on has a more-options button
// (and a long press) that asks for the member actions; a banned member's row
// offers "Unban" when the account may ban.
ItemDelegate {
    id: row

    required property string userId
    required property string name
    required property string avatarUrl
    required property var powerLevel
    required property string badgeLabel
    required property string badgeColor
    required property bool hasActions
    property bool banned: false
    property bool canUnban: false

    signal actionsAsked()
    signal unbanAsked()

    objectName: "member_" + userId
    implicitHeight: 56
    leftPadding: 8
    rightPadding: 8
    onPressAndHold: if (hasActions && !banned) actionsAsked()
    // The member's profile from the keyboard too.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    // In the theme's colours: the style's own fill is the light palette's,
    // on which the dark theme's text is unreadable.
    background: Rectangle {
        color: row.down || row.hovered || row.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
    }

    contentItem: RowLayout {
        spacing: 12

        AvatarWidget {
            url: row.avatarUrl
            name: row.name
            size: 36
        }
        // What the avatar and the buttons leave: a long name is cut, and
        // never pushes the buttons out of the row.
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            RowLayout {
                spacing: 6
                Layout.fillWidth: true
                AppText {
                    objectName: "memberName"
                    text: row.name
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    color: row.banned ? Providers.theme.colors.onSurfaceVariant : Providers.theme.colors.onSurface
                    // Its whole width, shrunk only when the row is too narrow
                    // (a layout holds an item that does not fill at its
                    // preferred width): the filler after the badge takes what
                    // is left over. Whole pixels: the layout rounds a width
                    // down, and a fraction less would cut the name.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Math.ceil(implicitWidth)
                    Layout.minimumWidth: 0
                }
                Item {
                    objectName: "roleBadge"
                    visible: row.badgeLabel.length > 0 && !row.banned
                    implicitWidth: badge.implicitWidth + 8
                    implicitHeight: badge.implicitHeight + 2
                    Rectangle {
                        anchors.fill: parent
                        radius: 4
                        color: row.badgeColor || "transparent"
                        opacity: 0.15
                    }
                    AppText {
                        id: badge
                        anchors.centerIn: parent
                        text: row.badgeLabel
                        role: "labelSmall"
                        font.bold: true
                        color: row.badgeColor || "transparent"
                    }
                }
                Item { Layout.fillWidth: true }
            }
            AppText {
                text: row.userId
                role: "bodySmall"
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                color: Providers.theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
        RoomInfoIconButton {
            objectName: "memberActionsButton"
            visible: row.hasActions && !row.banned
            iconName: "more_vert"
            tip: qsTr("More options")
            onClicked: row.actionsAsked()
        }
        TextButton {
            objectName: "unbanButton"
            visible: row.banned && row.canUnban
            text: qsTr("Unban")
            onClicked: row.unbanAsked()
        }
    }
}
