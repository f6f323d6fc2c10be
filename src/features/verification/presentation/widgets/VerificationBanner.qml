import QtQuick
import Ostrel

// The room list's bar that asks the user to verify this device while it is
// not verified. `compact` (a narrow side panel) says it in one sentence,
// "Verify" under it, so that the rooms keep the panel.
UnverifiedSessionStrip {
    property bool compact: false

    objectName: "verificationBanner"
    stacked: compact
    text: compact ? qsTr("Unverified session — verify this device to read encrypted messages.")
                  : qsTr("Unverified session — verify this device with one of your existing authorized devices to access encrypted messages. If you no longer have an authorized device, reset your keys from security settings (this will lose message history).")
    iconSize: 20
    gap: 12
    horizontalPadding: 16
    verticalPadding: 10
    buttonHeight: 40
    buttonPadding: 12
}
