import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/settings/accounts": every stored account of the three protocols in
// table order, the active one marked. A tap on another account makes it
// active; the add action starts the sign-in of a further account; each row
// can remove its account with all local data after a confirmation.
Page {
    id: screen
    objectName: "accountSwitcherScreen"

    readonly property AccountListState accounts: Providers.allAccounts

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Accounts")
        leading: BackButton {}

        ToolButton {
            objectName: "addAccountButton"
            contentItem: AppIcon { name: "add"; color: Providers.theme.colors.onSurface }
            onClicked: Providers.router.go("/login?addAccount=true")
            FocusRing {}
            SideToolTip { text: qsTr("Add Account") }
        }
    }

    LoadingWidget {
        anchors.fill: parent
        visible: screen.accounts.status === AsyncState.Loading
        message: qsTr("Loading accounts...")
    }

    AppText {
        anchors.centerIn: parent
        width: parent.width - 48
        visible: screen.accounts.status === AsyncState.Error
        horizontalAlignment: Text.AlignHCenter
        text: qsTr("Error: ") + screen.accounts.error
    }

    ListView {
        anchors.fill: parent
        visible: screen.accounts.status === AsyncState.Data
        model: screen.accounts.accounts
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        delegate: ListTile {
            objectName: "accountRow_" + model.userId
            width: ListView.view.width
            title: model.name
            subtitle: model.detail
            wholeSubtitle: true
            // Switching accounts must work without a mouse too.
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: {
                if (!model.isActive)
                    Providers.accountFlows.switchAccount(screen, model.userId)
            }

            leading: AvatarWidget {
                size: 40
                url: model.avatarUrl
                name: model.name
            }
            trailing: RowLayout {
                spacing: 4

                Rectangle {
                    objectName: "activeChip"
                    visible: model.isActive
                    radius: 8
                    color: Providers.theme.colors.primaryContainer
                    implicitWidth: chipLabel.implicitWidth + 16
                    implicitHeight: chipLabel.implicitHeight + 8

                    AppText {
                        id: chipLabel
                        anchors.centerIn: parent
                        font.pixelSize: Math.round(12 * TextScale.factor)
                        color: Providers.theme.colors.onPrimaryContainer
                        text: qsTr("Active")
                    }
                }
                ToolButton {
                    objectName: "removeAccount_" + model.userId
                    contentItem: AppIcon { name: "delete_outline"; color: Providers.theme.colors.error }
                    onClicked: {
                        removeDialog.userId = model.userId
                        removeDialog.open()
                    }
                    FocusRing {}
                    SideToolTip { text: qsTr("Remove account") }
                }
            }
        }
    }

    RemoveAccountDialog {
        id: removeDialog
        onConfirmed: Providers.accountFlows.removeAccount(screen, removeDialog.userId)
    }
}
