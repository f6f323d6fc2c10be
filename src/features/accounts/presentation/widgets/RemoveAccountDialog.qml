import QtQuick
import QtQuick.Layouts
import Ostrel

// Asks before an account is removed with all its local data.
AccountDialog {
    id: dialog
    objectName: "removeAccountDialog"

    property string userId

    title: qsTr("Remove Account")
    confirmText: qsTr("Remove")
    danger: true

    AppText {
        text: qsTr("Remove ") + dialog.userId + "?\n\n" + qsTr("This logs out and removes local data for this account.")
        color: Providers.theme.colors.onSurfaceVariant
        Layout.fillWidth: true
    }
}
