import QtQuick
import Ostrel

// The unread mark: nothing for 0, a 10 px dot for an unknown count
// (negative), else a pill with `text` ("999+" from 1000). In the error
// colour when the room has mentions.
Rectangle {
    id: badge
    objectName: "unreadBadge"

    property int count: 0
    property string text
    property bool highlight: false

    visible: count !== 0
    implicitWidth: count < 0 ? 10 : Math.max(height, label.implicitWidth + 12)
    implicitHeight: count < 0 ? 10 : label.implicitHeight + 4
    radius: count < 0 ? 5 : 12
    color: highlight ? Providers.theme.colors.error : Providers.theme.colors.primary

    Text {
        textFormat: Text.PlainText
        id: label
        anchors.centerIn: parent
        visible: badge.count > 0
        text: badge.text
        color: badge.highlight ? Providers.theme.colors.onError : Providers.theme.colors.onPrimary
        font.pixelSize: 11
        font.weight: Font.Bold
    }
}
