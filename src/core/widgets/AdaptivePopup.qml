import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A form or sheet that depends on the window: a centred dialog of at most
// `dialogWidth` by `dialogMaxHeight` when the window is at least 600 wide
// (or its width is not a number), else a bottom sheet as wide as the window
// with top corners of radius 16. A sheet is as tall as its content, or, with
// `sheetFraction` set, that share of the window, draggable by its handle
// between `minFraction` and `maxFraction`. Tapping outside or Escape closes it.
Popup {
    id: popup

    property real dialogWidth: 400
    property real dialogMaxHeight: Number.POSITIVE_INFINITY
    property real sheetFraction: 0
    property real minFraction: 0.4
    property real maxFraction: 0.95
    property real fraction: sheetFraction
    default property alias body: holder.data
    // Always a bottom sheet, whatever the window's width.
    property bool forceSheet: false
    // Always a dialog, whatever the window's width.
    property bool forceDialog: false
    // A sheet's own drag handle; off where the body draws one.
    property bool handleShown: true
    readonly property bool asDialog: forceDialog || (!forceSheet && !(parent.width < 600))

    readonly property real bodyHeight: holder.children.length > 0 ? holder.children[0].implicitHeight : 0

    parent: Overlay.overlay
    modal: true
    focus: true
    Overlay.modal: Scrim {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 0

    onAboutToShow: fraction = sheetFraction

    width: asDialog ? Math.min(dialogWidth, parent.width - 48) : parent.width
    height: {
        const natural = bodyHeight + (asDialog ? 0 : handle.height + 16)
        if (asDialog)
            return Math.min(natural, dialogMaxHeight, parent.height - 48)
        return fraction > 0 ? parent.height * fraction : Math.min(natural, parent.height)
    }
    x: (parent.width - width) / 2
    y: asDialog ? (parent.height - height) / 2 : parent.height - height

    background: Rectangle {
        color: Providers.theme.colors.surfaceContainerHigh
        radius: 16
        // Square lower corners: the sheet stands on the window's edge.
        Rectangle {
            visible: !popup.asDialog
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Item {
            id: handle
            visible: !popup.asDialog && popup.handleShown
            implicitHeight: visible ? 24 : 0
            Layout.fillWidth: true

            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 4
                radius: 2
                color: Providers.theme.colors.onSurfaceVariant
                opacity: 0.4
            }
            DragHandler {
                target: null
                enabled: popup.sheetFraction > 0
                xAxis.enabled: false
                property real startFraction: popup.fraction
                onActiveChanged: if (active) startFraction = popup.fraction
                onTranslationChanged: {
                    const next = startFraction - translation.y / popup.parent.height
                    popup.fraction = Math.min(popup.maxFraction, Math.max(popup.minFraction, next))
                }
            }
        }
        Item {
            id: holder
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.bottomMargin: popup.asDialog ? 0 : 16
            // The body fills the popup.
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].anchors.fill = holder
            }
        }
    }
}
