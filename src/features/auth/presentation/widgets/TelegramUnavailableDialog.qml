import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Tells that Telegram cannot be used because TDLib could not be loaded, with
// the loader's reason as selectable text, and one "OK".
Dialog {
    id: dialog
    objectName: "telegramUnavailableDialog"

    property string reason

    function show(text) {
        reason = text
        open()
    }

    title: qsTr("Telegram unavailable")
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 440)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8

    background: Rectangle {
        radius: 28
        color: Providers.theme.colors.surfaceContainerHigh
    }

    header: AppText {
        role: "headlineSmall"
        text: dialog.title
        padding: 24
        bottomPadding: 8
    }

    contentItem: TextEdit {
        objectName: "telegramUnavailableReason"
        text: dialog.reason
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: Providers.theme.colors.onSurfaceVariant
        selectionColor: Providers.theme.colors.primaryContainer
        selectedTextColor: Providers.theme.colors.onPrimaryContainer
        font.pixelSize: Math.round(14 * Providers.theme.fontScale)
    }

    footer: RowLayout {
        Item { Layout.fillWidth: true }
        Button {
            objectName: "telegramUnavailableOk"
            flat: true
            text: qsTr("OK")
            font.capitalization: Font.MixedCase
            onClicked: dialog.close()
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
        }
    }
}
