import QtQuick
import Ostrel

// The conversation's strip that asks the user to verify this device, shown
// in encrypted Matrix rooms while the session is not verified.
UnverifiedSessionStrip {
    property ChatRoom chatRoom

    objectName: "chatVerificationBanner"
    visible: chatRoom && chatRoom.kind === "matrix" && chatRoom.encrypted && !Providers.sessionVerified
    text: qsTr("Unverified session — verify with an authorized device to read encrypted messages")
    iconSize: 16
    gap: 8
    horizontalPadding: 12
    verticalPadding: 6
    buttonHeight: 28
    buttonPadding: 8
}
