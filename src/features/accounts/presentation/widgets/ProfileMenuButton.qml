import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Window
import Ostrel

// The active account's avatar as a button: it opens the profile menu, as a
// popup under the button on windows at least 600 wide and as a bottom sheet
// on narrower ones, and runs the chosen entry. Actions that go on after a
// wait belong to this button: their dialogs, messages and navigation happen
// only while it is shown.
ToolButton {
    id: button
    objectName: "profileMenuButton"

    readonly property ActiveAccountState account: Providers.activeAccount
    readonly property bool demo: Providers.demoMode.enabled
    // A press while the active account is read anew (after a switch) opens
    // the menu once it is known, rather than being lost.
    property bool menuAsked: false

    function showProfileMenu() {
        menuAsked = !account.hasAccount && account.status === AsyncState.Loading
        if (!account.hasAccount)
            return
        if (button.Window.width < 600)
            sheet.open()
        else
            menu.open()
    }

    function handleMenuAction(value) {
        if (!account.hasAccount)
            return
        const flows = Providers.accountFlows
        if (value.startsWith("switch_"))
            return flows.switchAccount(button, value.substring(7))
        // The profile entries act on a Matrix account alone: no other
        // account's menu offers them.
        if (["change_pfp", "edit_name", "set_status", "deactivate"].includes(value) && account.protocol !== "matrix")
            return
        switch (value) {
        case "copy_id":
            account.copyShownUserId()
            return snackBar.show(qsTr("Copied to clipboard"))
        case "view_pfp":
            pictureDialog.name = account.name
            pictureDialog.avatarUrl = account.avatarUrl
            return pictureDialog.open()
        case "change_pfp": return picker.open()
        case "edit_name": return flows.editDisplayName(button)
        case "set_status": return ApplicationWindow.window.showStatusEditor()
        case "bookmarks": return Providers.router.go("/bookmarks")
        case "manage_accounts": return Providers.router.go("/settings/accounts")
        case "sign_out":
            if (account.protocol !== "session")
                return flows.signOut(button, account.userId)
            signOutSession.userId = account.userId
            return signOutSession.open()
        case "sign_out_purge": return flows.signOutAndPurge(button, account.userId)
        case "deactivate":
            if (flows.matrixUserId.length === 0)
                return
            confirmation.userId = flows.matrixUserId
            return confirmation.open()
        }
    }

    contentItem: AccountAvatar { size: 28 }
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: width / 2
        color: button.down ? Providers.theme.colors.surfaceContainerHighest
             : button.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
    }
    onClicked: showProfileMenu()
    onAccountChanged: {
        if (menuAsked && account.status !== AsyncState.Loading)
            showProfileMenu()
    }
    Connections {
        target: button.account
        enabled: button.menuAsked
        function onChanged() {
            if (button.account.status !== AsyncState.Loading)
                button.showProfileMenu()
        }
    }

    FocusRing {}
    SideToolTip {
        text: qsTr("Profile")
        suppressed: menu.visible || sheet.visible
    }

    Popup {
        id: menu
        objectName: "profileMenu"
        parent: Overlay.overlay
        width: 280
        margins: 8
        padding: 0
        topPadding: 8
        bottomPadding: 8
        // Modal without dimming: keys and clicks stay with the menu while
        // it is open.
        modal: true
        dim: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onAboutToShow: {
            const anchor = button.mapToItem(Overlay.overlay, 0, button.height)
            x = anchor.x
            y = anchor.y
        }

        background: Rectangle {
            radius: 4
            color: Providers.theme.colors.surfaceContainer
            border.width: 1
            border.color: Providers.theme.colors.outlineVariant
        }

        contentItem: ProfileMenuContent {
            name: button.account.name
            userId: button.account.shownUserId
            protocol: button.account.protocol
            avatarUrl: button.account.avatarUrl
            demo: button.demo
            otherAccounts: Providers.allAccounts.otherAccounts
            onChosen: value => {
                menu.close()
                button.handleMenuAction(value)
            }
        }
    }

    ProfileSheet {
        id: sheet
        name: button.account.name
        userId: button.account.shownUserId
        protocol: button.account.protocol
        avatarUrl: button.account.avatarUrl
        demo: button.demo
        onChosen: value => button.handleMenuAction(value)
    }

    ProfilePictureDialog { id: pictureDialog }

    EditDisplayNameDialog {
        id: nameDialog
        onSaved: (name, current) => Providers.accountFlows.setDisplayName(button, name, current)
    }

    SignOutSessionDialog {
        id: signOutSession
        onConfirmed: Providers.accountFlows.signOut(button, userId)
    }

    DeactivateConfirmationDialog {
        id: confirmation
        onConfirmed: password.open()
    }

    PasswordDialog {
        id: password
        onEntered: text => Providers.accountFlows.deactivateAccount(button, text)
    }

    FileDialog {
        id: picker
        title: qsTr("Change profile picture")
        currentFolder: StartFolders.pictures()
        nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.webp)")]
        onAccepted: Providers.accountFlows.setProfilePicture(button, selectedFile)
    }

    SnackBar {
        id: snackBar
        parent: Overlay.overlay
    }

    Connections {
        target: Providers.accountFlows
        function onSnackBarRequested(view, message) {
            if (view === button)
                snackBar.show(message)
        }
        function onDisplayNameEditRequested(view, current) {
            if (view === button)
                nameDialog.openWith(current)
        }
    }
}
