import QtQuick
import Ostrel

// Text in one of the type scale's roles, scaled by the text scale where it
// lies (the user's font scale, but for the overlays that keep their sizes).
// Plain text: names, titles and messages come from other people, and a
// text read as markup would load the pictures it names. Only the
// sanitiser's output may set a rich format.
Text {
    // displaySmall, headlineSmall, titleLarge, titleMedium, titleSmall,
    // bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall
    property string role: "bodyMedium"

    // Looked up, not held in a table of each text's own: a conversation
    // makes hundreds of these at once.
    function basePixelSize(role) {
        switch (role) {
        case "displaySmall": return 36
        case "headlineSmall": return 24
        case "titleLarge": return 22
        case "titleMedium": case "bodyLarge": return 16
        case "bodySmall": case "labelMedium": return 12
        case "labelSmall": return 11
        default: return 14 // titleSmall, bodyMedium, labelLarge
        }
    }
    function weightOf(role) {
        switch (role) {
        case "titleMedium": case "titleSmall": case "labelLarge": case "labelMedium": case "labelSmall": return Font.Medium
        default: return Font.Normal
        }
    }

    color: Providers.theme.colors.onSurface
    font.pixelSize: Math.round(basePixelSize(role) * TextScale.factor)
    font.weight: weightOf(role)
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
