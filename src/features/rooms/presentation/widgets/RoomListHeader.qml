import QtQuick
import QtQuick.Controls
import Ostrel

// The room list's search field. Every edit filters the list by name; the
// clear button, and hiding the field, empty the filter. Shown, it takes the
// keyboard focus; Down goes on to the results, Return opens the first.
Item {
    id: header

    property bool shown: false
    readonly property alias field: field

    signal resultsAsked()
    signal firstResultAsked()

    implicitHeight: shown ? field.implicitHeight + 16 : 0
    clip: true
    Behavior on implicitHeight { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    onShownChanged: {
        if (shown) {
            field.forceActiveFocus()
        } else {
            field.clear()
            Providers.roomSearchQuery.query = ""
        }
    }

    TextField {
        id: field
        objectName: "roomSearchField"

        x: 12
        y: 8
        width: parent.width - 24
        visible: header.shown
        // A filter left by another screen shows here, never unseen.
        text: Providers.roomSearchQuery.query
        placeholderText: qsTr("Search...")
        placeholderTextColor: Providers.theme.colors.onSurfaceVariant
        color: Providers.theme.colors.onSurface
        font.pixelSize: Math.round(14 * TextScale.factor)
        leftPadding: 40
        rightPadding: 40
        topPadding: 8
        bottomPadding: 8
        onTextEdited: Providers.roomSearchQuery.query = text
        Keys.onDownPressed: header.resultsAsked()
        Keys.onReturnPressed: header.firstResultAsked()
        Keys.onEnterPressed: header.firstResultAsked()
        Keys.onEscapePressed: event => {
            if (text !== "") {
                clear()
                Providers.roomSearchQuery.query = ""
            } else {
                event.accepted = false
            }
        }
        background: Rectangle {
            radius: 20
            color: Providers.theme.colors.surfaceContainerHighest
        }

        AppIcon {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            size: 20
            color: Providers.theme.colors.onSurfaceVariant
        }
        ToolButton {
            objectName: "clearRoomSearch"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: field.text !== ""
            implicitWidth: 36
            implicitHeight: 36
            contentItem: AppIcon {
                name: "close"
                size: 18
                color: Providers.theme.colors.onSurfaceVariant
            }
            onClicked: {
                field.clear()
                Providers.roomSearchQuery.query = ""
                field.forceActiveFocus()
            }
        }
    }
}
