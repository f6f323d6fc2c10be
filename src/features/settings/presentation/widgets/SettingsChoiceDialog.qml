import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A simple dialog of the settings: a title and one radio row per value (a
// title, an optional subtitle), the current value selected. Choosing a row
// hands its value to `chosen` and closes the dialog; closing it otherwise
// changes nothing. Up and Down move between the rows.
Dialog {
    id: dialog

    // [{ value, title, subtitle }]
    property var choices: []
    property int current: -1

    signal chosen(int value)

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 400)
    contentWidth: width - leftPadding - rightPadding
    modal: true
    Overlay.modal: Scrim {}
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0
    topPadding: 0
    bottomPadding: 16
    onOpened: {
        const index = choices.findIndex(choice => choice.value === current)
        const row = repeater.itemAt(Math.max(0, index))
        if (row)
            row.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        radius: 28
        color: Providers.theme.colors.surfaceContainerHigh
    }

    header: AppText {
        role: "headlineSmall"
        text: dialog.title
        padding: 24
        bottomPadding: 16
    }

    contentItem: ColumnLayout {
        spacing: 0

        Repeater {
            id: repeater
            model: dialog.choices

            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === dialog.current

                objectName: dialog.objectName + "_" + index
                focusPolicy: Qt.StrongFocus
                leftPadding: 24
                rightPadding: 24
                topPadding: 8
                bottomPadding: 8
                Layout.fillWidth: true
                Accessible.role: Accessible.RadioButton
                Accessible.checked: selected
                onClicked: {
                    dialog.close()
                    dialog.chosen(modelData.value)
                }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                Keys.onUpPressed: repeater.itemAt((index + repeater.count - 1) % repeater.count).forceActiveFocus(Qt.BacktabFocusReason)
                Keys.onDownPressed: repeater.itemAt((index + 1) % repeater.count).forceActiveFocus(Qt.TabFocusReason)

                FocusRing { inset: 2 }

                background: Rectangle {
                    color: row.down ? Providers.theme.colors.surfaceContainerHighest
                         : row.hovered ? Providers.theme.colors.surfaceContainer : "transparent"
                }

                contentItem: RowLayout {
                    spacing: 16

                    // The radio mark: a ring, filled at its centre when chosen.
                    Rectangle {
                        objectName: "choiceMark"
                        implicitWidth: 20
                        implicitHeight: 20
                        radius: 10
                        color: "transparent"
                        border.width: 2
                        border.color: row.selected ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
                        Rectangle {
                            anchors.centerIn: parent
                            width: 10
                            height: 10
                            radius: 5
                            visible: row.selected
                            color: Providers.theme.colors.primary
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true

                        AppText {
                            role: "bodyLarge"
                            text: row.modelData.title
                            Layout.fillWidth: true
                        }
                        AppText {
                            visible: text.length > 0
                            role: "bodyMedium"
                            color: Providers.theme.colors.onSurfaceVariant
                            text: row.modelData.subtitle
                            Layout.fillWidth: true
                        }
                    }
                }
            }
        }
    }
}
