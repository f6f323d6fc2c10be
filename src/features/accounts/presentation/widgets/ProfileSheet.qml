import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The profile menu as a bottom sheet for narrow windows. It opens at half
// the window's height and can be dragged by its handle between 0.3 and 0.85
// of it; its other accounts follow the account list while it is open.
// Choosing an entry closes the sheet first.
Popup {
    id: sheet
    objectName: "profileSheet"

    property alias name: content.name
    property alias userId: content.userId
    property alias protocol: content.protocol
    property alias avatarUrl: content.avatarUrl
    property alias demo: content.demo
    property real fraction: 0.5

    signal chosen(string value)

    parent: Overlay.overlay
    x: 0
    y: parent.height - height
    width: parent.width
    height: parent.height * fraction
    modal: true
    Overlay.modal: Scrim {}
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: fraction = 0.5

    // Both ends named: the exit leaves y below the window, where an enter
    // without an end would start and stay.
    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent.height; to: sheet.parent.height - sheet.height; duration: 200; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { property: "y"; to: sheet.parent.height; duration: 150 } }

    background: Rectangle {
        color: Providers.theme.colors.surfaceContainerLow
        radius: 28
        // Square lower corners: the sheet stands on the window's edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Item {
            Layout.fillWidth: true
            implicitHeight: 24

            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 4
                radius: 2
                color: Providers.theme.colors.onSurfaceVariant
                opacity: 0.4
            }
            DragHandler {
                id: drag
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real startFraction: 0.5
                onActiveChanged: if (active) startFraction = sheet.fraction
                onTranslationChanged: {
                    const next = startFraction - translation.y / sheet.parent.height
                    sheet.fraction = Math.min(0.85, Math.max(0.3, next))
                }
            }
        }
        Flickable {
            clip: true
            contentHeight: content.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.fillHeight: true
            ScrollBar.vertical: ScrollBar {}

            ProfileMenuContent {
                id: content
                width: parent.width
                sheet: true
                otherAccounts: Providers.allAccounts.otherAccounts
                onChosen: value => {
                    sheet.close()
                    sheet.chosen(value)
                }
            }
        }
    }
}
