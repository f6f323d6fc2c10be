import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/settings": the active account, this session's verification and every
// setting, in the sections Security, Appearance, Accounts, Chat and About.
// Each control shows the live value and changes it through its setter, which
// applies it at once and stores it. Tab and the arrow keys move through the
// rows, Space and Return use them.
Page {
    id: screen
    objectName: "settingsScreen"

    readonly property var settings: Providers.settings.value
    readonly property ActiveAccountState account: Providers.activeAccount

    function change(key, value) {
        Providers.settings.change(key, value)
    }

    function themeName(mode) {
        return [qsTr("System"), qsTr("Light"), qsTr("Dark")][mode]
    }

    function layoutName(layout) {
        return [qsTr("Modern"), qsTr("Bubble"), qsTr("IRC")][layout]
    }

    function previewName(preview) {
        return [qsTr("Message preview"), qsTr("Sender only"), qsTr("No details")][preview]
    }

    // Opens one of the choice dialogs with the current value selected.
    function showChoice(dialog, current) {
        dialog.current = current
        dialog.open()
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Settings")
        scrolledUnder: !list.atYBeginning
        leading: BackButton {}
    }

    Flickable {
        id: list
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: rows.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        FocusReveal {
            flickable: list
            content: rows
        }

        ColumnLayout {
            id: rows
            width: list.width
            spacing: 0

            // Up and Down go to the previous and next control.
            function step(forward) {
                const next = Window.activeFocusItem ? Window.activeFocusItem.nextItemInFocusChain(forward) : null
                for (let item = next; item; item = item.parent) {
                    if (item === rows)
                        return next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                }
            }
            Keys.onUpPressed: step(false)
            Keys.onDownPressed: step(true)

            SettingsRow {
                objectName: "settingsAccountLoading"
                visible: screen.account.status === AsyncState.Loading
                title: qsTr("Loading...")
                enabled: false
                leading: BusyIndicator { running: parent.visible; implicitWidth: 32; implicitHeight: 32 }
            }
            SettingsRow {
                objectName: "settingsAccountRow"
                visible: screen.account.status === AsyncState.Data && screen.account.hasAccount
                title: screen.account.name
                subtitle: screen.account.userId
                chevron: true
                implicitHeight: 80
                leading: AccountAvatar { size: 48 }
                onClicked: Providers.router.go("/settings/accounts")
            }

            Divider {}
            Heading { text: qsTr("Security") }
            SettingsRow {
                id: verificationRow
                objectName: "settingsVerificationRow"
                title: qsTr("Encryption & Verification")
                // Verification is a Matrix session's: without a Matrix
                // account there is nothing verified.
                readonly property bool matrix: Providers.accountFlows.matrixUserId.length > 0
                subtitle: !matrix ? qsTr("No Matrix account signed in")
                        : Providers.sessionVerified ? qsTr("Session verified") : qsTr("Session not verified")
                chevron: true
                leading: AppIcon {
                    name: verificationRow.matrix && Providers.sessionVerified ? "verified_user" : "shield"
                    color: !verificationRow.matrix ? Providers.theme.colors.onSurfaceVariant
                         : Providers.sessionVerified ? "#2E7D32" : "#EF6C00"
                }
                onClicked: Providers.router.go("/settings/verification")
            }

            Divider {}
            Heading { text: qsTr("Appearance") }
            SettingsRow {
                objectName: "settingsThemeRow"
                title: qsTr("Theme")
                subtitle: screen.themeName(screen.settings.themeMode)
                leading: AppIcon { name: "palette"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.showChoice(themeDialog, screen.settings.themeMode)
            }
            AppText {
                role: "bodyLarge"
                text: qsTr("Accent color")
                Layout.leftMargin: 16
                Layout.topMargin: 8
            }
            ColorSwatchPicker {
                Layout.fillWidth: true
                Layout.margins: 16
            }
            Divider {}
            WallpaperSettings { Layout.fillWidth: true }
            Divider {}
            FontScaleSlider { Layout.fillWidth: true }
            Divider {}
            SettingsRow {
                id: shapeRow
                objectName: "settingsAvatarShapeRow"
                readonly property bool circle: screen.settings.avatarShape === Settings.Circle
                title: qsTr("Avatar shape")
                subtitle: circle ? qsTr("Circle") : qsTr("Rounded square")
                leading: AppIcon { name: shapeRow.circle ? "circle" : "rounded_corner"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.change("avatar_shape", circle ? Settings.RoundedSquare : Settings.Circle)
            }
            SettingsRow {
                id: viewModeRow
                objectName: "settingsViewModeRow"
                readonly property bool spaces: screen.settings.viewMode === Settings.Spaces
                title: qsTr("View mode")
                subtitle: spaces ? qsTr("Spaces — sidebar navigation") : qsTr("Chats — tab navigation")
                leading: AppIcon { name: viewModeRow.spaces ? "view_sidebar" : "tab"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.change("view_mode", spaces ? Settings.Chats : Settings.Spaces)
            }
            SettingsRow {
                objectName: "settingsMessageLayoutRow"
                title: qsTr("Message layout")
                subtitle: screen.layoutName(screen.settings.messageLayout)
                leading: AppIcon { name: "view_agenda"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.showChoice(layoutDialog, screen.settings.messageLayout)
            }
            SettingsRow {
                objectName: "settingsDensityRow"
                readonly property bool comfortable: screen.settings.messageDensity === Settings.Comfortable
                title: qsTr("Message density")
                subtitle: comfortable ? qsTr("Comfortable") : qsTr("Compact")
                leading: AppIcon { name: "density_medium"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.change("message_density", comfortable ? Settings.Compact : Settings.Comfortable)
            }

            Divider {}
            Heading { text: qsTr("Accounts") }
            SettingsRow {
                id: accountModeRow
                objectName: "settingsAccountModeRow"
                readonly property bool unified: screen.settings.accountMode === Settings.Unified
                title: qsTr("Account mode")
                subtitle: unified ? qsTr("Unified — all accounts merged") : qsTr("Separate — per-account spaces")
                leading: AppIcon { name: accountModeRow.unified ? "merge_type" : "call_split"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.change("account_mode", unified ? Settings.Separate : Settings.Unified)
            }

            Divider {}
            Heading { text: qsTr("Chat") }
            SwitchRow {
                objectName: "settingsNotificationsSwitch"
                key: "enable_notifications"
                on: screen.settings.enableNotifications
                title: qsTr("Notifications")
                subtitle: qsTr("Show notifications for new messages")
            }
            SettingsRow {
                objectName: "settingsNotificationPreviewRow"
                visible: screen.settings.enableNotifications
                title: qsTr("Notification preview")
                subtitle: screen.previewName(screen.settings.notificationPreview)
                leading: AppIcon { name: "preview"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: screen.showChoice(previewDialog, screen.settings.notificationPreview)
            }
            SwitchRow {
                objectName: "settingsHideEncryptedSwitch"
                visible: screen.settings.enableNotifications
                key: "hide_encrypted_notifications"
                on: screen.settings.hideEncryptedNotifications
                title: qsTr("Hide encrypted content")
                subtitle: qsTr("Always hide message content from encrypted rooms")
            }
            SwitchRow {
                objectName: "settingsRoomEventsSwitch"
                key: "show_room_events"
                on: screen.settings.showRoomEvents
                title: qsTr("Show room events")
                subtitle: qsTr("Display joins, leaves, and topic changes")
            }
            SwitchRow {
                objectName: "settingsDeletedMessagesSwitch"
                key: "show_redacted_messages"
                on: screen.settings.showRedactedMessages
                title: qsTr("Show deleted messages")
                subtitle: qsTr("Keep a placeholder for redacted messages")
            }
            SwitchRow {
                objectName: "settingsUnreadBadgesSwitch"
                key: "show_unread_badges"
                on: screen.settings.showUnreadBadges
                title: qsTr("Unread badges")
                subtitle: qsTr("Show unread message count on chats and app icon")
            }

            Divider {}
            Heading { text: qsTr("About") }
            SettingsRow {
                objectName: "settingsShortcutsRow"
                title: qsTr("Keyboard shortcuts")
                leading: AppIcon { name: "keyboard"; color: Providers.theme.colors.onSurfaceVariant }
                onClicked: shortcuts.open()
            }
            SwitchRow {
                objectName: "settingsUpdatesSwitch"
                key: "check_for_updates"
                on: screen.settings.checkForUpdates
                title: qsTr("Check for updates")
                subtitle: qsTr("Check on launch for new versions")
            }
            SettingsRow {
                objectName: "settingsCheckNowRow"
                title: qsTr("Check now")
                leading: AppIcon { name: "system_update"; color: Providers.theme.colors.onSurfaceVariant }
                // The answer can come at once (a build without an update
                // server): it must replace "Checking", not be replaced by it.
                onClicked: {
                    snackBar.show(qsTr("Checking for updates..."), 4000)
                    checkAnswer.asked = true
                    Providers.update.forceCheck()
                }
            }
            SettingsRow {
                objectName: "settingsVersionRow"
                title: "Ostrel"
                subtitle: qsTr("Version ") + (Providers.appVersion.length > 0 ? Providers.appVersion : qsTr("unknown"))
                leading: AppIcon { name: "info_outline"; color: Providers.theme.colors.onSurfaceVariant }
                focusPolicy: Qt.NoFocus
            }
            Item { implicitHeight: 16 }
        }
    }

    SettingsChoiceDialog {
        id: themeDialog
        objectName: "themeDialog"
        title: qsTr("Choose Theme")
        choices: [
            { value: ThemeMode.System, title: qsTr("System"), subtitle: "" },
            { value: ThemeMode.Light, title: qsTr("Light"), subtitle: "" },
            { value: ThemeMode.Dark, title: qsTr("Dark"), subtitle: "" }
        ]
        onChosen: value => screen.change("theme_mode", value)
    }
    SettingsChoiceDialog {
        id: layoutDialog
        objectName: "messageLayoutDialog"
        title: qsTr("Message Layout")
        choices: [
            { value: Settings.Modern, title: qsTr("Modern"), subtitle: qsTr("Flat bubbles with rounded corners") },
            { value: Settings.Bubble, title: qsTr("Bubble"), subtitle: qsTr("Rounder speech-bubble style") },
            { value: Settings.Irc, title: qsTr("IRC"), subtitle: qsTr("Compact flat rows, no avatars") }
        ]
        onChosen: value => screen.change("message_layout", value)
    }
    SettingsChoiceDialog {
        id: previewDialog
        objectName: "notificationPreviewDialog"
        title: qsTr("Notification Preview")
        choices: [
            { value: Settings.Full, title: qsTr("Message preview"), subtitle: qsTr("Show sender name and message content") },
            { value: Settings.SenderOnly, title: qsTr("Sender only"), subtitle: qsTr("Show sender name without message content") },
            { value: Settings.None, title: qsTr("No details"), subtitle: qsTr("Only show that a new message arrived") }
        ]
        onChosen: value => screen.change("notification_preview", value)
    }
    KeyboardShortcutsPanel { id: shortcuts }

    SnackBar {
        id: snackBar
        objectName: "settingsSnackBar"
        parent: Overlay.overlay
    }
    Connections {
        target: Providers.settings
        function onSaveFailed(message) { snackBar.show(message) }
    }
    // A newer build shows in the update banner; the other answers of a check
    // the user asked for are told here, a failure with its reason.
    Connections {
        id: checkAnswer
        property bool asked: false
        target: Providers.update
        function onCheckFinished() {
            if (!checkAnswer.asked)
                return
            checkAnswer.asked = false
            if (Providers.update.lastCheck === UpdateCheck.Failed)
                snackBar.show(qsTr("Update check failed: ") + Providers.update.lastCheckError, 4000)
            else if (Providers.update.lastCheck === UpdateCheck.UpToDate)
                snackBar.show(qsTr("Ostrel is up to date"), 4000)
        }
    }

    component Heading: AppText {
        role: "titleSmall"
        color: Providers.theme.colors.primary
        Layout.leftMargin: 16
        Layout.topMargin: 16
        Layout.bottomMargin: 4
    }

    component Divider: Rectangle {
        implicitHeight: 1
        color: Providers.theme.colors.outlineVariant
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
    }

    // A row that opens, switches or navigates; Return uses it as Space does.
    component SettingsRow: ListTile {
        id: row
        property bool chevron: false
        focusPolicy: Qt.StrongFocus
        Layout.fillWidth: true
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        trailing: AppIcon {
            visible: row.chevron
            name: "chevron_right"
            color: Providers.theme.colors.onSurfaceVariant
        }
    }

    // A switch row bound to one stored setting.
    component SwitchRow: ListTile {
        id: switchRow
        property string key
        property bool on
        focusPolicy: Qt.StrongFocus
        Layout.fillWidth: true
        onClicked: screen.change(key, !on)
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        trailing: Switch {
            objectName: switchRow.objectName + "Control"
            checked: switchRow.on
            focusPolicy: Qt.NoFocus
            // The row takes the tap, so that the switch and the row agree.
            onToggled: {
                checked = Qt.binding(() => switchRow.on)
                switchRow.clicked()
            }
        }
    }
}
