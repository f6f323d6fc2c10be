import QtQuick
import Ostrel

// The line under a bubble's content: encryption mark, "edited", the time
// and, for own messages, the receipt mark: a clock while the message is
// being sent, "Failed to send" in the error colour when its send failed.
// Every row has one: the marks most messages lack are made only when shown
// (a row given another message in a busy room would otherwise lay out the
// icons it hides).
Row {
    id: footer

    property var message
    readonly property bool sending: footer.message.isOwn && footer.message.status === MessageStatus.Sending
    readonly property bool failed: footer.message.isOwn && footer.message.status === MessageStatus.Failed
    readonly property bool receipt: footer.message.isOwn && !footer.sending && !footer.failed
                                    && footer.message.receiptStatus !== ReceiptStatus.None

    spacing: 4

    Loader {
        active: footer.message.isEncrypted
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: EncryptionMark { verified: footer.message.senderVerified }
    }
    Loader {
        active: footer.message.isEdited
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: AppText {
            objectName: "editedMark"
            role: "labelSmall"
            font.italic: true
            color: Providers.theme.colors.outline
            text: qsTr("edited")
        }
    }
    AppText {
        anchors.verticalCenter: parent.verticalCenter
        role: "labelSmall"
        color: Providers.theme.colors.outline
        text: footer.message.timeText
    }
    // The clock, the error sign or the receipt: one at most, on own
    // messages alone.
    Loader {
        active: footer.sending || footer.failed || footer.receipt
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: AppIcon {
            objectName: footer.sending ? "sendingMark" : footer.receipt ? "receiptMark" : "failedIcon"
            name: footer.sending ? "schedule" : footer.failed ? "error_outline"
                  : footer.message.receiptStatus === ReceiptStatus.Read ? "done_all" : "done"
            size: 14
            color: footer.failed ? Providers.theme.colors.error
                   : footer.receipt && footer.message.receiptStatus === ReceiptStatus.Read ? Providers.theme.colors.primary
                   : Providers.theme.colors.outline
        }
    }
    Loader {
        active: footer.failed
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: AppText {
            objectName: "failedMark"
            role: "labelSmall"
            color: Providers.theme.colors.error
            text: qsTr("Failed to send")
        }
    }
}
