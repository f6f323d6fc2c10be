import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tooltip that draws its text as it stands. The style's own reads markup,
// and tips name rooms, spaces and packs that other people named.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        font: tip.font
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: tip.Material.foreground
    }
}
