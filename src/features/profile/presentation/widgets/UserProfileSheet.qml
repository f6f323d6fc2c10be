import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ostrel

// Another Matrix user: picture, name, id, status message and whether they
// are verified, with "Verify" (unless they are), "Message" (their direct
// chat) and "Invite to Room".
// Each action closes the profile first; "Verify" hands the user to the
// verification dialogs, the others are carried out by whoever opened the
// profile (`messageAsked`, `inviteAsked`).
AdaptivePopup {
    id: sheet
    objectName: "userProfileSheet"

    property string userId

    signal messageAsked(string userId)
    signal inviteAsked(string userId)

    dialogWidth: 360

    // A rounded, outlined button with an icon before its label.
    component OutlinedButton: Button {
        id: outlined
        property string iconName
        flat: true
        // In the words' own case, as the filled button beside it.
        font.capitalization: Font.MixedCase
        Material.foreground: Providers.theme.colors.primary
        contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight
            Row {
                id: label
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: outlined.iconName; size: 18; color: Providers.theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    textFormat: Text.PlainText
                    text: outlined.text
                    font: outlined.font
                    color: Providers.theme.colors.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        background: Rectangle {
            implicitHeight: 40
            radius: height / 2
            // The keyboard's focus shows as a stronger border in the accent.
            color: outlined.hovered ? Qt.rgba(Providers.theme.colors.primary.r, Providers.theme.colors.primary.g, Providers.theme.colors.primary.b, 0.08)
                                    : "transparent"
            border.width: outlined.visualFocus ? 2 : 1
            border.color: outlined.visualFocus ? Providers.theme.colors.primary : Providers.theme.colors.outline
        }
    }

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
                AppText {
                    objectName: "profileVerificationText"
                    text: profile.verified ? qsTr("Verified") : qsTr("Not Verified")
                    role: "bodyMedium"
                    color: parent.tint
                }
            }
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                Layout.topMargin: 8

                OutlinedButton {
                    objectName: "profileVerifyButton"
                    visible: !profile.verified
                    text: qsTr("Verify")
                    iconName: "verified_user"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: {
                        const userId = sheet.userId
                        sheet.close()
                        Providers.verification.startUserVerification(userId)
                    }
                }
                BusyButton {
                    objectName: "profileMessageButton"
                    text: qsTr("Message")
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    onClicked: {
                        const userId = sheet.userId
                        sheet.close()
                        sheet.messageAsked(userId)
                    }
                }
            }
            OutlinedButton {
                objectName: "profileInviteButton"
                text: qsTr("Invite to Room")
                iconName: "person_add"
                Layout.fillWidth: true
                onClicked: {
                    const userId = sheet.userId
                    sheet.close()
                    sheet.inviteAsked(userId)
                }
            }
        }
    }
}
