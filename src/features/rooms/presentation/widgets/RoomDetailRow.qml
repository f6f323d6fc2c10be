import QtQuick
import QtQuick.Layouts
import Ostrel

// A label in a grey column 100 wide beside its value, both small.
RowLayout {
    property string label
    property string value

    spacing: 8
    Layout.fillWidth: true

    AppText {
        text: parent.label
        role: "bodySmall"
        color: Providers.theme.colors.onSurfaceVariant
        Layout.preferredWidth: 100
    }
    AppText {
        text: parent.value
        role: "bodySmall"
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
