import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The date picker of "Jump to date": one month at a time between the first
// and the last date offered; a picked day is handed on by `picked`.
Dialog {
    id: dialog
    objectName: "jumpToDateDialog"

    property var first: new Date()
    property var last: new Date()
    property int month
    property int year

    // Month 1 to 12.
    signal picked(int year, int month, int day)

    // Dates as "yyyy-MM-dd", taken as local days.
    function localDay(text) {
        const parts = text.split("-")
        return new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]))
    }

    function offer(from, to) {
        first = localDay(from)
        last = localDay(to)
        month = last.getMonth()
        year = last.getFullYear()
        open()
    }

    function showMonth(step) {
        const shown = new Date(year, month + step, 1)
        month = shown.getMonth()
        year = shown.getFullYear()
    }

    function selectable(day) {
        return day >= first && day <= last
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    title: qsTr("Jump to date")
    standardButtons: Dialog.Cancel
    background: Rectangle { radius: 24; color: Providers.theme.colors.surfaceContainerHigh }

    ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonthButton"
                enabled: new Date(dialog.year, dialog.month, 1) > dialog.first
                contentItem: AppIcon { name: "chevron_left"; color: Providers.theme.colors.onSurface }
                onClicked: dialog.showMonth(-1)
            }
            AppText {
                role: "titleSmall"
                horizontalAlignment: Text.AlignHCenter
                text: new Date(dialog.year, dialog.month, 1).toLocaleDateString(Qt.locale(), "MMMM yyyy")
                Layout.fillWidth: true
            }
            ToolButton {
                objectName: "nextMonthButton"
                enabled: new Date(dialog.year, dialog.month + 1, 1) <= dialog.last
                contentItem: AppIcon { name: "chevron_right"; color: Providers.theme.colors.onSurface }
                onClicked: dialog.showMonth(1)
            }
        }
        DayOfWeekRow {
            locale: grid.locale
            Layout.fillWidth: true
            delegate: AppText {
                required property string shortName
                role: "labelSmall"
                horizontalAlignment: Text.AlignHCenter
                text: shortName
            }
        }
        MonthGrid {
            id: grid
            month: dialog.month
            year: dialog.year
            Layout.fillWidth: true
            delegate: Rectangle {
                id: cell
                required property var model
                readonly property bool enabledDay: model.month === dialog.month
                                                   && dialog.selectable(new Date(model.year, model.month, model.day))
                objectName: "day-" + model.year + "-" + (model.month + 1) + "-" + model.day
                implicitWidth: 36
                implicitHeight: 36
                radius: 18
                color: hover.hovered && enabledDay ? Providers.theme.colors.secondaryContainer : "transparent"
                opacity: enabledDay ? 1 : 0.3
                AppText {
                    anchors.centerIn: parent
                    text: cell.model.day
                }
                HoverHandler { id: hover }
                TapHandler {
                    enabled: cell.enabledDay
                    onTapped: {
                        dialog.close()
                        dialog.picked(cell.model.year, cell.model.month + 1, cell.model.day)
                    }
                }
            }
        }
    }
}
