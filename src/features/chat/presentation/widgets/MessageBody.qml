import QtQuick
import Ostrel

// A message's text. For now its plain body; the formatted body and the
// homeserver (for the pictures it names) are kept for the rich rendering.
AppText {
    property string body
    property string formattedBody
    property string format
    property string homeserver

    role: "bodyMedium"
    text: body
    textFormat: Text.PlainText
    elide: Text.ElideRight
}
