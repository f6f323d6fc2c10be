import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A centred modal dialog of the account views: a title, its content, and
// "Cancel" beside a filled confirming button (in the error colour when
// `danger`). `confirmed` fires when the confirming button is pressed while
// `confirmEnabled`, which also enables the button; the dialog then closes,
// unless `closesOnConfirm` is off: then its owner closes it once the action
// has ended, showing `busy` meanwhile (the buttons are disabled then and
// only the owner can close it).
Dialog {
    id: dialog

    property string confirmText
    property bool danger: false
    property bool confirmEnabled: true
    property bool closesOnConfirm: true
    property bool busy: false
    default property alias body: bodyColumn.data

    signal confirmed()

    function confirm() {
        if (dialog.confirmEnabled && !dialog.busy) {
            if (dialog.closesOnConfirm)
                dialog.close()
            dialog.confirmed()
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 440)
    contentWidth: width - leftPadding - rightPadding
    modal: true
    Overlay.modal: Scrim {}
    focus: true
    closePolicy: busy ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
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
        wrapMode: Text.Wrap
    }

    contentItem: ColumnLayout {
        id: bodyColumn
        spacing: 0
    }

    footer: RowLayout {
        spacing: 8

        Item { Layout.fillWidth: true }
        TextButton {
            objectName: "dialogCancel"
            text: qsTr("Cancel")
            enabled: !dialog.busy
            onClicked: dialog.close()
            Layout.bottomMargin: 16
        }
        BusyButton {
            objectName: "dialogConfirm"
            text: dialog.confirmText
            fill: dialog.danger ? Providers.theme.colors.error : Providers.theme.colors.primary
            contentColor: dialog.danger ? Providers.theme.colors.onError : Providers.theme.colors.onPrimary
            busy: dialog.busy
            enabled: dialog.confirmEnabled && !dialog.busy
            implicitHeight: 40
            leftPadding: 24
            rightPadding: 24
            onClicked: dialog.confirm()
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
        }
    }
}
