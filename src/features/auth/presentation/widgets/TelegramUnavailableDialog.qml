import QtQuick
import QtQuick.Controls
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
    contentWidth: width - leftPadding - rightPadding
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 8

    Overlay.modal: Scrim {}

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
        font.pixelSize: Math.round(14 * TextScale.factor)
    }

    footer: Item {
        implicitHeight: ok.implicitHeight + 16

        Button {
            font.capitalization: Font.MixedCase
            id: ok
            objectName: "telegramUnavailableOk"
            anchors.right: parent.right
            anchors.rightMargin: 24
            flat: true
            text: qsTr("OK")
            onClicked: dialog.close()
            contentItem: AppText {
                text: ok.text
                font.weight: Font.Medium
                color: Providers.theme.colors.primary
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
