import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The search inside one conversation: a query field, the "n/total" counter
// of the hits and the previous, next and close buttons. Every selected hit
// is handed to `resultSelected`; Escape in the field closes the bar. The
// match buttons leave the keyboard in the field.
Rectangle {
    id: bar
    objectName: "inRoomSearchBar"

    property alias roomId: search.roomId
    readonly property alias search: search

    signal resultSelected(string eventId)
    signal closeRequested()

    function focusField() {
        field.forceActiveFocus()
    }

    implicitHeight: row.implicitHeight + 8
    color: Providers.theme.colors.surfaceContainerHighest

    InRoomSearch {
        id: search
        onResultSelected: eventId => bar.resultSelected(eventId)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        spacing: 0

        TextField {
            id: field
            objectName: "inRoomSearchField"
            placeholderText: qsTr("Search in chat...")
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            color: Providers.theme.colors.onSurface
            selectionColor: Providers.theme.colors.primaryContainer
            selectedTextColor: Providers.theme.colors.onPrimaryContainer
            font.pixelSize: Math.round(14 * TextScale.factor)
            padding: 8
            background: null
            inputMethodHints: Qt.ImhNoPredictiveText
            EnterKey.type: Qt.EnterKeySearch
            focus: true
            Layout.fillWidth: true
            Component.onCompleted: forceActiveFocus()
            onTextChanged: search.setQuery(text)
            // Escape closes the bar before the window's back shortcut sees it.
            Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
            Keys.onEscapePressed: bar.closeRequested()
        }
        AppText {
            objectName: "inRoomSearchCounter"
            visible: search.count > 0
            role: "bodySmall"
            text: (search.currentIndex + 1) + "/" + search.count
            color: Providers.theme.colors.onSurfaceVariant
            Layout.leftMargin: 4
            Layout.rightMargin: 4
        }
        HeaderAction {
            objectName: "previousMatchButton"
            iconName: "keyboard_arrow_up"
            tip: qsTr("Previous match")
            enabled: search.count > 0
            opacity: enabled ? 1 : 0.38
            onClicked: {
                search.navigateUp()
                bar.focusField()
            }
        }
        HeaderAction {
            objectName: "nextMatchButton"
            iconName: "keyboard_arrow_down"
            tip: qsTr("Next match")
            enabled: search.count > 0
            opacity: enabled ? 1 : 0.38
            onClicked: {
                search.navigateDown()
                bar.focusField()
            }
        }
        HeaderAction {
            objectName: "closeSearchButton"
            iconName: "close"
            tip: qsTr("Close search")
            onClicked: bar.closeRequested()
        }
    }
}
