import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A message's whole plain text over the window, selectable, with its
// sender and time, and a button that copies it.
Popup {
    id: view
    objectName: "expandedMessageView"

    property string body
    property string senderName
    property var timestamp

    signal copied()

    function show(message) {
        body = message.body
        senderName = message.senderDisplayName
        timestamp = message.timestamp
        open()
    }

    parent: Overlay.overlay
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    background: Rectangle { color: Providers.theme.colors.surface }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ToolBar {
            Layout.fillWidth: true
            background: Rectangle { color: Providers.theme.colors.surface }
            RowLayout {
                anchors.fill: parent
                ToolButton {
                    objectName: "closeExpandedButton"
                    contentItem: AppIcon { name: "close"; color: Providers.theme.colors.onSurface }
                    onClicked: view.close()
                }
                AppText { role: "titleLarge"; text: view.senderName; elide: Text.ElideRight; wrapMode: Text.NoWrap; Layout.fillWidth: true }
                ToolButton {
                    id: copyText
                    objectName: "copyTextButton"
                    contentItem: AppIcon { name: "content_copy"; color: Providers.theme.colors.onSurface }
                    TipHold { id: copyTip; button: copyText }
                    ToolTip.visible: copyTip.shown
                    ToolTip.text: qsTr("Copy text")
                    onClicked: {
                        selectable.selectAll()
                        selectable.copy()
                        selectable.deselect()
                        view.copied()
                    }
                }
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 8
                TextEdit {
                    id: selectable
                    objectName: "expandedText"
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: view.body
                    color: Providers.theme.colors.onSurface
                    font.pixelSize: Math.round(16 * TextScale.factor)
                    Layout.fillWidth: true
                    Layout.margins: 16
                }
                AppText {
                    role: "bodySmall"
                    color: Providers.theme.colors.outline
                    text: view.timestamp ? view.senderName + " · " + DateTimeX.dateString(view.timestamp) + " " + DateTimeX.timeString(view.timestamp) : ""
                    Layout.leftMargin: 16
                }
            }
        }
    }
}
