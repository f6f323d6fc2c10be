import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One invitation of the current Matrix account: picture, name, its kind,
// and reject and accept, replaced by a spinner while either runs. The row
// leaves the list when the invitations next change after the answer. In a
// narrow pane the picture goes, so that the name stays readable.
Item {
    id: tile

    required property string roomId
    required property string displayName
    required property string avatarUrl
    required property bool isDirect
    property bool busy: false
    readonly property bool narrow: width < 280

    implicitHeight: 64

    Connections {
        target: Providers.roomActions
        function onInviteFinished(roomId) {
            if (roomId === tile.roomId)
                tile.busy = false
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: tile.narrow ? 8 : 16
        anchors.rightMargin: tile.narrow ? 8 : 16
        spacing: tile.narrow ? 4 : 12

        AvatarWidget {
            visible: !tile.narrow
            url: tile.avatarUrl
            name: tile.displayName
            size: 40
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Layout.preferredWidth: 0

            AppText {
                objectName: "inviteName"
                role: "titleMedium"
                text: tile.displayName
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
            }
            AppText {
                text: tile.isDirect ? qsTr("Direct message invite") : qsTr("Room invite")
                font.pixelSize: 12
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
                color: Providers.theme.colors.outline
                Layout.fillWidth: true
            }
        }
        InviteButton {
            objectName: "rejectInvite"
            visible: !tile.busy
            iconName: "close"
            iconColor: Providers.theme.colors.error
            label: qsTr("Reject")
            onClicked: {
                tile.busy = true
                Providers.roomActions.rejectInvite(tile.roomId)
            }
        }
        InviteButton {
            objectName: "acceptInvite"
            visible: !tile.busy
            iconName: "check"
            iconColor: Providers.theme.colors.primary
            label: qsTr("Accept")
            onClicked: {
                tile.busy = true
                Providers.roomActions.acceptInvite(tile.roomId)
            }
        }
        BusyIndicator {
            objectName: "inviteBusy"
            visible: tile.busy
            running: tile.busy
            implicitWidth: 24
            implicitHeight: 24
        }
    }

    component InviteButton: ToolButton {
        id: button

        property string iconName
        property color iconColor
        property string label

        implicitWidth: tile.narrow ? 32 : 40
        implicitHeight: tile.narrow ? 32 : 40
        contentItem: AppIcon {
            name: button.iconName
            size: 20
            color: button.iconColor
        }
        TipHold { id: tipHold; button: button }
        ToolTip.visible: tipHold.shown
        ToolTip.delay: 500
        ToolTip.text: label
    }
}
