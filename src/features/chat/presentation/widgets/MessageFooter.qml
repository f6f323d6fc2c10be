import QtQuick
import QtQuick.Layouts
import Ostrel

// The line under a bubble's content: encryption mark, "edited", the time
// and, for own messages, the receipt mark: a clock while the message is
// being sent, "Failed to send" in the error colour when its send failed.
RowLayout {
    id: footer

    property var message
    readonly property bool sending: footer.message.isOwn && footer.message.status === MessageStatus.Sending
    readonly property bool failed: footer.message.isOwn && footer.message.status === MessageStatus.Failed

    spacing: 4

    EncryptionMark { visible: footer.message.isEncrypted; verified: footer.message.senderVerified }
    AppText {
        visible: footer.message.isEdited
        objectName: "editedMark"
        role: "labelSmall"
        font.italic: true
        color: Providers.theme.colors.outline
        text: qsTr("edited")
    }
    AppText {
        role: "labelSmall"
        color: Providers.theme.colors.outline
        text: DateTimeX.timeString(footer.message.timestamp)
    }
    AppIcon {
        objectName: "sendingMark"
        visible: footer.sending
        name: "schedule"
        size: 14
        color: Providers.theme.colors.outline
    }
    AppIcon {
        visible: footer.failed
        name: "error_outline"
        size: 14
        color: Providers.theme.colors.error
    }
    AppText {
        objectName: "failedMark"
        visible: footer.failed
        role: "labelSmall"
        color: Providers.theme.colors.error
        text: qsTr("Failed to send")
    }
    AppIcon {
        objectName: "receiptMark"
        visible: footer.message.isOwn && !footer.sending && !footer.failed && footer.message.receiptStatus !== ReceiptStatus.None
        name: footer.message.receiptStatus === ReceiptStatus.Read ? "done_all" : "done"
        size: 14
        color: footer.message.receiptStatus === ReceiptStatus.Read ? Providers.theme.colors.primary : Providers.theme.colors.outline
    }
}
