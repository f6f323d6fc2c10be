import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Another Matrix user: picture, name, id, status message and whether they
// are verified, with "Message" (their direct chat) and "Invite to Room".
// Each action closes the profile first and is carried out by whoever opened
// it (`messageAsked`, `inviteAsked`).
AdaptivePopup {
    id: sheet
    objectName: "userProfileSheet"

    property string userId

    signal messageAsked(string userId)
    signal inviteAsked(string userId)

    dialogWidth: 360

    UserProfile {
        id: profile
        userId: sheet.userId
    }

    FullImageViewer {
        id: fullAvatar
        objectName: "profileFullAvatar"
        url: profile.avatarUrl
        name: profile.name
    }

    Item {
        implicitHeight: profile.loading ? 160 : column.implicitHeight + 48

        BusyIndicator {
            anchors.centerIn: parent
            visible: profile.loading
            running: visible
        }

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            visible: !profile.loading
            spacing: 8

            AvatarWidget {
                objectName: "profileAvatar"
                size: 80
                url: profile.thumbnailUrl
                name: profile.name
                tappable: profile.avatarUrl.length > 0
                onTapped: fullAvatar.open()
                Layout.alignment: Qt.AlignHCenter
            }
            AppText {
                objectName: "profileName"
                text: profile.name
                role: "titleLarge"
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            AppText {
                text: sheet.userId
                role: "bodySmall"
                color: Providers.theme.colors.onSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                Layout.fillWidth: true
            }
            AppText {
                objectName: "profileStatus"
                visible: profile.statusMessage.length > 0
                text: profile.statusMessage
                role: "bodySmall"
                font.italic: true
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
            }
            RowLayout {
                objectName: "profileVerification"
                spacing: 4
                Layout.alignment: Qt.AlignHCenter
                readonly property color tint: profile.verified ? "#2e7d32" : Providers.theme.colors.onSurfaceVariant
                AppIcon { name: profile.verified ? "verified_user" : "shield"; size: 16; color: parent.tint }
                AppText { text: profile.verified ? qsTr("Verified") : qsTr("Not Verified"); role: "bodyMedium"; color: parent.tint }
            }
            BusyButton {
                objectName: "profileMessageButton"
                text: qsTr("Message")
                Layout.fillWidth: true
                Layout.topMargin: 8
                onClicked: {
                    const userId = sheet.userId
                    sheet.close()
                    sheet.messageAsked(userId)
                }
            }
            Button {
                objectName: "profileInviteButton"
                text: qsTr("Invite to Room")
                flat: true
                Layout.fillWidth: true
                Material.foreground: Providers.theme.colors.primary
                onClicked: {
                    const userId = sheet.userId
                    sheet.close()
                    sheet.inviteAsked(userId)
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: height / 2
                    color: "transparent"
                    border.width: 1
                    border.color: Providers.theme.colors.outline
                }
            }
        }
    }
}
