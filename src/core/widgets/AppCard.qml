import QtQuick
import QtQuick.Controls
import Ostrel

// A flat card on the low surface container, with the standard outer margin
// (16 left and right, 4 above and below) left to its layout.
Pane {
    readonly property int horizontalMargin: 16
    readonly property int verticalMargin: 4

    padding: 16
    background: Rectangle {
        radius: 12
        color: Providers.theme.colors.surfaceContainerLow
    }
}
