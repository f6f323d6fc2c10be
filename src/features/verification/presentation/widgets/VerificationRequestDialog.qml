import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The dialog of the verification on screen, chosen by its status: an
// incoming request to accept, a wait for the other device, the emoji to
// compare, the recovery key that unlocks secret storage, the end, or the
// failure. Each button calls one operation of the
// verification notifier; only a change of the status replaces or removes
// the dialog. The last action has the keyboard focus when a dialog shows.
Loader {
    id: dialog

    sourceComponent: {
        switch (Providers.verification.status) {
        case VerificationFlowStatus.AskAccept: return askAccept
        case VerificationFlowStatus.WaitingAccept: return waitingAccept
        case VerificationFlowStatus.AskSas: return askSas
        case VerificationFlowStatus.WaitingSas: return waitingSas
        case VerificationFlowStatus.AskSSSS: return askSsss
        case VerificationFlowStatus.Done: return done
        case VerificationFlowStatus.Error: return failed
        default: return null
        }
    }

    Component {
        id: askAccept

        DialogCard {
            objectName: "verificationAskAcceptDialog"
            title: qsTr("Verification Request")
            actions: [
                TextButton {
                    objectName: "verificationRejectButton"
                    text: qsTr("Reject")
                    onClicked: Providers.verification.rejectIncoming()
                },
                FilledAction {
                    objectName: "verificationAcceptButton"
                    text: qsTr("Accept")
                    onClicked: Providers.verification.acceptIncoming()
                }
            ]

            AppText {
                Layout.fillWidth: true
                text: (Providers.verification.senderId !== ""
                       ? qsTr("Incoming verification request from %1.").arg(Providers.verification.senderId)
                       : qsTr("Incoming verification request."))
                      + "\n\n" + qsTr("Accept to compare emojis and verify this device.")
            }
        }
    }

    Component {
        id: waitingAccept
        WaitingCard {
            message: Providers.verification.incoming ? qsTr("Waiting for the other device to continue...")
                                                     : qsTr("Waiting for the other device to accept...")
        }
    }

    Component {
        id: askSas

        DialogCard {
            objectName: "verificationAskSasDialog"
            title: qsTr("Verify Emojis")
            actions: [
                TextButton {
                    objectName: "verificationMismatchButton"
                    text: qsTr("They Don't Match")
                    onClicked: Providers.verification.rejectEmojis()
                },
                FilledAction {
                    objectName: "verificationMatchButton"
                    text: qsTr("They Match")
                    onClicked: Providers.verification.confirmEmojis()
                }
            ]

            ScrollView {
                id: scroller
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(contentHeight, dialog.parent ? dialog.parent.height - 240 : contentHeight)
                contentWidth: availableWidth

                Column {
                    width: scroller.availableWidth

                    EmojiComparisonWidget {
                        objectName: "emojiComparison"
                        width: parent.width
                        visible: emojis.length > 0
                        emojis: Providers.verification.emojis
                    }
                    AppText {
                        visible: Providers.verification.emojis.length === 0
                        text: qsTr("Waiting for emojis...")
                    }
                }
            }
        }
    }

    Component {
        id: waitingSas
        WaitingCard { message: qsTr("Waiting for the other device to confirm...") }
    }

    // The typed key stays while a wrong one brings the reason under it.
    Component {
        id: askSsss

        DialogCard {
            objectName: "verificationAskSsssDialog"
            title: qsTr("Recovery Key")
            initialFocus: keyField
            actions: [
                TextButton {
                    objectName: "ssssCancelButton"
                    text: qsTr("Cancel")
                    onClicked: Providers.verification.dismiss()
                },
                FilledAction {
                    objectName: "ssssSubmitButton"
                    text: qsTr("Submit")
                    busy: Providers.verification.unlocking
                    onClicked: Providers.verification.submitSSSS(keyField.text)
                }
            ]

            AppText {
                Layout.fillWidth: true
                text: qsTr("Enter your recovery key to unlock encrypted message history.")
            }
            AppTextField {
                id: keyField
                objectName: "ssssKeyField"
                Layout.fillWidth: true
                Layout.topMargin: 16
                label: qsTr("Recovery Key")
                placeholderText: floated && text.length === 0 ? "EsTc 9Xk2 ..." : ""
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                enabled: !Providers.verification.unlocking
                Keys.onReturnPressed: Providers.verification.submitSSSS(text)
                Keys.onEnterPressed: Providers.verification.submitSSSS(text)
            }
            AppText {
                objectName: "ssssErrorText"
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: text.length > 0
                role: "bodySmall"
                color: Providers.theme.colors.error
                text: Providers.verification.errorMessage
            }
            AppText {
                Layout.fillWidth: true
                Layout.topMargin: 8
                role: "bodySmall"
                text: qsTr("Your recovery key was shown when you first set up encryption. It can also be found in your other Matrix client's security settings.")
            }
        }
    }

    Component {
        id: done

        DialogCard {
            objectName: "verificationDoneDialog"
            title: qsTr("Verification Complete")
            actions: [
                FilledAction {
                    objectName: "verificationDoneButton"
                    text: qsTr("Done")
                    onClicked: Providers.verification.dismiss()
                }
            ]

            OutcomeContent {
                iconName: "check_circle"
                iconColor: "green"
                text: qsTr("This device has been verified successfully. Encrypted messages should now become readable.")
            }
        }
    }

    Component {
        id: failed

        DialogCard {
            objectName: "verificationErrorDialog"
            title: qsTr("Verification Failed")
            actions: [
                FilledAction {
                    objectName: "verificationCloseButton"
                    text: qsTr("Close")
                    onClicked: Providers.verification.dismiss()
                }
            ]

            OutcomeContent {
                iconName: "error_outline"
                iconColor: Providers.theme.colors.error
                text: Providers.verification.errorMessage !== "" ? Providers.verification.errorMessage : qsTr("An error occurred")
            }
        }
    }

    // An alert dialog: the title, its content, and its actions at the end.
    component DialogCard: Rectangle {
        id: card

        property string title
        property alias actions: actionRow.data
        default property alias content: body.data

        width: dialog.width
        implicitHeight: layout.implicitHeight + 48
        radius: 28
        color: Providers.theme.colors.surfaceContainerHigh

        // What has the keyboard focus first: the last action unless named.
        property Item initialFocus: actionRow.children[actionRow.children.length - 1] || null

        Component.onCompleted: {
            if (initialFocus)
                initialFocus.forceActiveFocus()
        }

        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16

            AppText {
                Layout.fillWidth: true
                role: "headlineSmall"
                text: card.title
            }
            ColumnLayout {
                id: body
                Layout.fillWidth: true
                spacing: 0
            }
            RowLayout {
                id: actionRow
                Layout.alignment: Qt.AlignRight
                spacing: 8
            }
        }
    }

    component FilledAction: BusyButton {
        implicitHeight: 40
        leftPadding: 24
        rightPadding: 24
    }

    // A spinner over the message, and "Cancel".
    component WaitingCard: DialogCard {
        property string message

        objectName: "verificationWaitingDialog"
        title: qsTr("Verification")
        actions: [
            TextButton {
                objectName: "verificationCancelButton"
                text: qsTr("Cancel")
                onClicked: Providers.verification.dismiss()
            }
        ]

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: true
        }
        AppText {
            objectName: "verificationWaitingMessage"
            Layout.fillWidth: true
            Layout.topMargin: 16
            horizontalAlignment: Text.AlignHCenter
            text: message
        }
    }

    // The end of a verification: a large icon over the text.
    component OutcomeContent: ColumnLayout {
        property alias iconName: icon.name
        property alias iconColor: icon.color
        property alias text: label.text

        Layout.fillWidth: true
        spacing: 16

        AppIcon {
            id: icon
            Layout.alignment: Qt.AlignHCenter
            size: 64
        }
        AppText {
            id: label
            objectName: "verificationOutcomeText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
