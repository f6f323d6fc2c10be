import QtQuick
import Ostrel

// "Alice is typing..." or "Alice, Bob are typing..." under the messages.
AppText {
    property var names: []

    objectName: "typingIndicator"
    role: "bodySmall"
    font.italic: true
    color: Providers.theme.colors.outline
    leftPadding: 16
    rightPadding: 16
    topPadding: 4
    bottomPadding: 4
    text: names.length === 1 ? names[0] + qsTr(" is typing...") : names.join(", ") + qsTr(" are typing...")
}
