import QtQuick
import QtQuick.Layouts
import Ostrel

// The line under a bubble's content: encryption mark, "edited", the time
// and, for own messages, the receipt mark.
RowLayout {
    id: footer

    property var message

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
        objectName: "receiptMark"
        visible: footer.message.isOwn && footer.message.receiptStatus !== ReceiptStatus.None
        name: footer.message.receiptStatus === ReceiptStatus.Read ? "done_all" : "done"
        size: 14
        color: footer.message.receiptStatus === ReceiptStatus.Read ? Providers.theme.colors.primary : Providers.theme.colors.outline
    }
}
