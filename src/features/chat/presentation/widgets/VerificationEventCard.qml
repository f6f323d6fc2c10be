import QtQuick
import QtQuick.Layouts
import Ostrel

// An in-room verification request, drawn as a small centred card.
Item {
    id: card

    required property var message
    readonly property var look: ({
        [VerificationState.Pending]: ["shield", Providers.theme.colors.primary,
                                      (message.isOwn ? qsTr("You") : message.senderDisplayName) + qsTr(" requested verification")],
        [VerificationState.Accepted]: ["sync", Providers.theme.colors.primary, qsTr("Verification in progress")],
        [VerificationState.Completed]: ["verified_user", "#2E7D32", qsTr("Verification completed")],
        [VerificationState.Cancelled]: ["cancel", Providers.theme.colors.error, qsTr("Verification cancelled")],
        [VerificationState.Expired]: ["timer_off", Providers.theme.colors.outline, qsTr("Verification request expired")]
    })[message.verificationState]

    implicitHeight: box.height + 16

    Rectangle {
        id: box
        anchors.centerIn: parent
        width: Math.min(320, card.width)
        height: row.implicitHeight + 16
        radius: 12
        color: Providers.theme.colors.surfaceContainerHighest

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            AppIcon { name: card.look[0]; size: 18; color: card.look[1] }
            AppText {
                objectName: "verificationText"
                role: "bodySmall"
                text: card.look[2]
                color: Providers.theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
            AppText {
                role: "labelSmall"
                color: Providers.theme.colors.outline
                text: Qt.formatTime(card.message.timestamp, "HH:mm")
            }
        }
    }
}
