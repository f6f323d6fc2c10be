import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Picks a member's new power level among the levels the account may give.
AccountDialog {
    id: dialog
    objectName: "powerLevelDialog"

    required property RoomInfo info
    property string userId
    property string name
    property var current: 0
    property var selected: 0

    function ask(userId, name, level) {
        dialog.userId = userId
        dialog.name = name
        dialog.current = level
        dialog.selected = level
        choices.model = info.powerChoices(level)
        open()
    }

    title: qsTr("Change Power Level")
    confirmText: qsTr("Save")
    onConfirmed: info.setPowerLevel(userId, selected, current)

    AppText { text: dialog.name; Layout.fillWidth: true; elide: Text.ElideRight }
    Repeater {
        id: choices
        delegate: RadioDelegate {
            required property var modelData
            objectName: "powerChoice_" + modelData.level
            text: modelData.label
            checked: dialog.selected === modelData.level
            onClicked: dialog.selected = modelData.level
            Layout.fillWidth: true
            contentItem: ColumnLayout {
                spacing: 0
                AppText { text: modelData.label }
                AppText {
                    text: qsTr("Power level %1").arg(modelData.level)
                    role: "bodySmall"
                    color: Providers.theme.colors.onSurfaceVariant
                }
            }
        }
    }
}
