import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The pinned messages of a Matrix room, read once each time the sheet opens:
// a dialog with a close button on wide windows, a draggable sheet below.
// The cards only show; nothing is pinned or unpinned here.
AdaptivePopup {
    id: sheet
    objectName: "pinnedMessagesSheet"

    property alias roomId: pinned.roomId

    dialogWidth: 420
    dialogMaxHeight: 500
    sheetFraction: 0.5
    minFraction: 0.3
    maxFraction: 0.85

    onAboutToShow: pinned.load()
    onClosed: pinned.clear()

    PinnedMessageListModel { id: pinned }

    Item {
        implicitHeight: content.implicitHeight

        ColumnLayout {
            id: content
            anchors.fill: parent
            spacing: 0

            RowLayout {
                id: header
                spacing: 8
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
                Layout.bottomMargin: 8

                AppIcon { name: "push_pin"; size: 20; color: Providers.theme.colors.onSurface }
                AppText {
                    role: "titleMedium"
                    text: qsTr("Pinned Messages")
                    Layout.fillWidth: true
                }
                ToolButton {
                    objectName: "closePinnedButton"
                    visible: sheet.asDialog
                    implicitHeight: 32
                    implicitWidth: 32
                    contentItem: AppIcon { name: "close"; size: 20; color: Providers.theme.colors.onSurfaceVariant }
                    onClicked: sheet.close()
                    FocusRing {}
                    Accessible.name: qsTr("Close")
                }
            }
            Rectangle {
                color: Providers.theme.colors.outlineVariant
                implicitHeight: 1
                Layout.fillWidth: true
            }
            Item {
                implicitHeight: cards.visible ? cards.contentHeight + cards.topMargin + cards.bottomMargin : 160
                Layout.fillWidth: true
                Layout.fillHeight: true

                BusyIndicator {
                    objectName: "pinnedLoading"
                    anchors.centerIn: parent
                    visible: pinned.loading
                    running: visible
                }
                ListView {
                    id: cards
                    objectName: "pinnedMessageList"
                    anchors.fill: parent
                    visible: !pinned.loading && count > 0
                    model: pinned
                    clip: true
                    topMargin: 8
                    bottomMargin: 8
                    leftMargin: 12
                    rightMargin: 12
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    delegate: PinnedMessageCard {
                        width: ListView.view.width - 24
                        senderName: model.senderName
                        timeLabel: model.timeLabel
                        body: model.body
                    }
                }
                ColumnLayout {
                    objectName: "noPinnedMessages"
                    anchors.centerIn: parent
                    visible: !pinned.loading && cards.count === 0
                    spacing: 12

                    AppIcon {
                        name: "push_pin"
                        size: 48
                        color: Providers.theme.colors.outline
                        Layout.alignment: Qt.AlignHCenter
                    }
                    AppText {
                        role: "bodyLarge"
                        text: qsTr("No pinned messages")
                        color: Providers.theme.colors.outline
                        Layout.alignment: Qt.AlignHCenter
                    }
                }
            }
        }
    }
}
