import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The date picker of "Jump to date": one month at a time between the first
// and the last date offered; a picked day is handed on by `picked`. The
// arrow keys move the marked day (a week up and down) and Return picks it.
Dialog {
    id: dialog
    objectName: "jumpToDateDialog"

    property var first: new Date()
    property var last: new Date()
    property var marked: new Date()
    readonly property int month: marked.getMonth()
    readonly property int year: marked.getFullYear()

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
        marked = last
        open()
    }

    // Moves the marked day, kept between the first and the last date.
    function mark(day) {
        marked = day < first ? first : day > last ? last : day
    }

    function showMonth(step) {
        mark(new Date(year, month + step, 1))
    }

    function pick(day) {
        close()
        picked(day.getFullYear(), day.getMonth() + 1, day.getDate())
    }

    function selectable(day) {
        return day >= first && day <= last
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    Overlay.modal: Scrim {}
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8
    title: qsTr("Jump to date")
    background: Rectangle { radius: 28; color: Providers.theme.colors.surfaceContainerHigh }
    header: AppText {
        role: "headlineSmall"
        text: dialog.title
        padding: 24
        bottomPadding: 8
    }
    footer: RowLayout {
        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "cancelJumpButton"
            text: qsTr("Cancel")
            onClicked: dialog.close()
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
        }
    }

    ColumnLayout {
        spacing: 8
        focus: true
        Keys.onPressed: event => {
            const steps = { [Qt.Key_Left]: -1, [Qt.Key_Right]: 1, [Qt.Key_Up]: -7, [Qt.Key_Down]: 7 }
            if (steps[event.key] !== undefined) {
                dialog.mark(new Date(dialog.year, dialog.month, dialog.marked.getDate() + steps[event.key]))
                event.accepted = true
            } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                dialog.pick(dialog.marked)
                event.accepted = true
            }
        }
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
                readonly property bool isMarked: model.year === dialog.year && model.month === dialog.month
                                                 && model.day === dialog.marked.getDate()
                color: isMarked ? Providers.theme.colors.primaryContainer
                                : hover.hovered && enabledDay ? Providers.theme.colors.secondaryContainer : "transparent"
                opacity: enabledDay ? 1 : 0.3
                AppText {
                    anchors.centerIn: parent
                    text: cell.model.day
                }
                HoverHandler { id: hover }
                TapHandler {
                    enabled: cell.enabledDay
                    onTapped: dialog.pick(new Date(cell.model.year, cell.model.month, cell.model.day))
                }
            }
        }
    }
}
