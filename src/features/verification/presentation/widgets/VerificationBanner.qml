import QtQuick
import Ostrel

// The room list's bar that asks the user to verify this device while it is
// not verified. `compact` (a phone or a narrow side panel) says it in one
// sentence, with "Verify" beside it while there is room and under it in the
// narrowest panel, so that the rooms keep the screen.
UnverifiedSessionStrip {
    property bool compact: false

    objectName: "verificationBanner"
    stacked: compact && width < 300
    text: compact ? qsTr("Unverified session — verify this device to read encrypted messages.")
                  : qsTr("Unverified session — verify this device with one of your existing authorized devices to access encrypted messages. If you no longer have an authorized device, reset your keys from security settings (this will lose message history).")
    iconSize: 20
    gap: 12
    horizontalPadding: 16
    verticalPadding: 10
    buttonHeight: 40
    buttonPadding: 12
}
