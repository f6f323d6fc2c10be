import QtQuick
import Ostrel

// A centred pill with the day's label: "Today", "Yesterday" or the date.
Item {
    id: separator

    property string label

    implicitHeight: pill.height + 32

    Rectangle {
        id: pill
        objectName: "dateSeparator"
        anchors.centerIn: parent
        width: label.implicitWidth + 24
        height: label.implicitHeight + 8
        radius: 12
        color: Providers.theme.colors.surfaceContainerHighest
        AppText {
            id: label
            anchors.centerIn: parent
            role: "labelSmall"
            color: Providers.theme.colors.outline
            text: separator.label
        }
    }
}
