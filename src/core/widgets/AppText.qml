import QtQuick
import Ostrel

// Text in one of the type scale's roles, scaled by the user's font scale.
Text {
    // displaySmall, headlineSmall, titleLarge, titleMedium, titleSmall,
    // bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall
    property string role: "bodyMedium"

    readonly property var scale: ({
        displaySmall: [36, Font.Normal], headlineSmall: [24, Font.Normal],
        titleLarge: [22, Font.Normal], titleMedium: [16, Font.Medium], titleSmall: [14, Font.Medium],
        bodyLarge: [16, Font.Normal], bodyMedium: [14, Font.Normal], bodySmall: [12, Font.Normal],
        labelLarge: [14, Font.Medium], labelMedium: [12, Font.Medium], labelSmall: [11, Font.Medium]
    })

    color: Providers.theme.colors.onSurface
    font.pixelSize: Math.round(scale[role][0] * Providers.theme.fontScale)
    font.weight: scale[role][1]
    wrapMode: Text.Wrap
}
