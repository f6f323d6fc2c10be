import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/login/session": creates a Session identity (its Session ID and recovery
// phrase shown until the user says the phrase is saved) or restores one from
// its phrase, takes an optional display name and signs the identity in. The
// state lives in Providers.sessionLogin; the typed texts live here, so going
// back and forth keeps them (the restore view's "Back" empties the phrase).
// Escape goes back a view, and from the first view leaves for the picker
// ("/login", in the mode it was opened in).
Page {
    id: screen
    objectName: "sessionLoginScreen"

    readonly property SessionLoginNotifier login: Providers.sessionLogin

    function back() {
        if (screen.login.busy)
            return
        if (screen.login.view === "choice") {
            Providers.router.back()
            return
        }
        if (screen.login.view === "restore")
            phrase.text = ""
        screen.login.back()
    }

    // The buttons take the focus as Tab gives it, so that their ring shows
    // where Return goes.
    function focusView() {
        const view = screen.login.view
        if (view === "choice")
            createButton.forceActiveFocus(Qt.TabFocusReason)
        else if (view === "phrase")
            copyPhraseButton.forceActiveFocus(Qt.TabFocusReason)
        else if (view === "restore")
            phrase.focusInput()
        else
            displayName.input.forceActiveFocus()
    }

    Component.onCompleted: {
        screen.login.begin()
        Qt.callLater(screen.focusView)
    }
    Component.onDestruction: screen.login.leave()

    Connections {
        target: screen.login
        function onMessage(text) { if (screen.visible) snackBar.show(text) }
        function onChanged() {
            if (screen.login.view !== shown.view) {
                shown.view = screen.login.view
                Qt.callLater(screen.focusView)
            }
        }
    }
    QtObject { id: shown; property string view: "choice" }

    // Return presses the focused button (fields take it themselves);
    // Escape goes back a view before it leaves the screen.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            screen.back()
            event.accepted = true
            return
        }
        const focused = screen.Window.activeFocusItem
        const isButton = focused && typeof focused.toggle === "function" && typeof focused.clicked === "function"
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter) && isButton) {
            if (focused.enabled)
                focused.clicked()
            event.accepted = true
        }
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Session")
        leading: ToolButton {
            objectName: "backButton"
            focusPolicy: Qt.NoFocus
            contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
            onClicked: Providers.router.back()
        }
    }

    component Heading: AppText {
        role: "titleSmall"
        font.weight: Font.Bold
        Layout.fillWidth: true
    }

    // Selectable monospace text in a bordered box.
    component SecretBox: Rectangle {
        property string text
        property alias textObjectName: shownText.objectName
        property alias wrapMode: shownText.wrapMode
        // Above 1, the lines are spread (drawn as rich text: only for texts
        // of plain letters and spaces, such as the phrase).
        property real lineHeight: 1.0
        Layout.fillWidth: true
        implicitHeight: shownText.implicitHeight + 24
        radius: 8
        color: Providers.theme.colors.surfaceContainerHighest
        border.width: 1
        border.color: Providers.theme.colors.outlineVariant
        TextEdit {
            id: shownText
            anchors.fill: parent
            anchors.margins: 12
            readOnly: true
            selectByMouse: true
            activeFocusOnPress: false
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Math.round(14 * TextScale.factor)
            color: Providers.theme.colors.onSurface
            selectionColor: Providers.theme.colors.primaryContainer
            selectedTextColor: Providers.theme.colors.onPrimaryContainer
            textFormat: parent.lineHeight > 1 ? TextEdit.RichText : TextEdit.PlainText
            text: parent.lineHeight > 1
                  ? "<p style=\"line-height:%1%\">%2</p>".arg(Math.round(parent.lineHeight * 100)).arg(parent.text)
                  : parent.text
        }
    }

    // A text button with the copy icon before its label.
    component CopyButton: TextButton {
        id: copy
        contentItem: Row {
            spacing: 6
            AppIcon { name: "content_copy"; size: 18; color: Providers.theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                textFormat: Text.PlainText
                text: copy.text
                font: copy.font
                color: Providers.theme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    component ErrorLine: AppText {
        visible: Providers.sessionLogin.error.length > 0
        text: Providers.sessionLogin.error
        color: Providers.theme.colors.error
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
        Layout.topMargin: 16
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(parent.width - 48, 440)
            anchors.centerIn: parent
            spacing: 0

            // Create or restore.
            ColumnLayout {
                objectName: "choiceView"
                visible: screen.login.view === "choice"
                spacing: 0
                Layout.fillWidth: true

                AppIcon { name: "shield"; size: 72; color: Providers.theme.colors.primary; Layout.alignment: Qt.AlignHCenter }
                AppText {
                    text: qsTr("Session")
                    role: "headlineSmall"
                    font.weight: Font.Bold
                    color: Providers.theme.colors.primary
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                }
                AppText {
                    role: "bodyMedium"
                    text: qsTr("Decentralized, metadata-minimal messaging")
                    color: Providers.theme.colors.outline
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
                BusyButton {
                    id: createButton
                    objectName: "createButton"
                    text: qsTr("Create New Account")
                    busy: screen.login.busy
                    onClicked: screen.login.createNew()
                    Layout.fillWidth: true
                    Layout.topMargin: 40
                }
                TextButton {
                    objectName: "chooseRestoreButton"
                    text: qsTr("Restore from Recovery Phrase")
                    enabled: !screen.login.busy
                    onClicked: screen.login.chooseRestore()
                    // Outlined, as tall as the filled button above.
                    implicitHeight: createButton.implicitHeight
                    topInset: createButton.topInset
                    bottomInset: createButton.bottomInset
                    background: Rectangle {
                        radius: height / 2
                        color: "transparent"
                        border.width: 1
                        border.color: Providers.theme.colors.outline
                    }
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                }
                ErrorLine { objectName: "choiceError" }
            }

            // The new identity's ID and phrase.
            ColumnLayout {
                objectName: "phraseView"
                visible: screen.login.view === "phrase"
                spacing: 0
                Layout.fillWidth: true

                Heading { text: qsTr("Your Session ID") }
                SecretBox {
                    objectName: "createdIdBox"
                    textObjectName: "createdSessionId"
                    text: screen.login.sessionId
                    Layout.topMargin: 8
                }
                CopyButton {
                    objectName: "copyIdButton"
                    text: qsTr("Copy ID")
                    onClicked: screen.login.copySessionId()
                    Layout.alignment: Qt.AlignRight
                    Layout.topMargin: 4
                }
                Heading { text: qsTr("Recovery Phrase"); Layout.topMargin: 16 }
                AppText {
                    role: "bodyMedium"
                    text: qsTr("Save this recovery phrase in a safe place. It is the only way to recover your account.")
                    color: Providers.theme.colors.error
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
                SecretBox {
                    textObjectName: "shownPhrase"
                    text: screen.login.mnemonic
                    Layout.topMargin: 12
                    wrapMode: TextEdit.Wrap
                    lineHeight: 1.5
                }
                CopyButton {
                    id: copyPhraseButton
                    objectName: "copyPhraseButton"
                    text: qsTr("Copy")
                    onClicked: screen.login.copyPhrase()
                    Layout.alignment: Qt.AlignRight
                    Layout.topMargin: 4
                }
                BusyButton {
                    objectName: "savedButton"
                    text: qsTr("I've saved my recovery phrase")
                    onClicked: screen.login.confirmSaved()
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                }
                TextButton {
                    objectName: "phraseBackButton"
                    text: qsTr("Back")
                    onClicked: screen.back()
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
            }

            // The phrase field.
            ColumnLayout {
                objectName: "restoreView"
                visible: screen.login.view === "restore"
                spacing: 0
                Layout.fillWidth: true

                AppIcon { name: "restore"; size: 64; color: Providers.theme.colors.primary; Layout.alignment: Qt.AlignHCenter }
                AppText {
                    text: qsTr("Restore Account")
                    role: "headlineSmall"
                    font.weight: Font.Bold
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                }
                AppText {
                    role: "bodyMedium"
                    text: qsTr("Enter your recovery phrase to restore your Session account.")
                    color: Providers.theme.colors.outline
                    horizontalAlignment: Text.AlignHCenter
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
                PhraseField {
                    id: phrase
                    Layout.fillWidth: true
                    Layout.topMargin: 32
                    onSubmitted: screen.login.restore(phrase.text)
                }
                ErrorLine { objectName: "restoreError" }
                BusyButton {
                    objectName: "restoreButton"
                    text: qsTr("Restore")
                    busy: screen.login.busy
                    onClicked: screen.login.restore(phrase.text)
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
                TextButton {
                    objectName: "restoreBackButton"
                    text: qsTr("Back")
                    enabled: !screen.login.busy
                    onClicked: screen.back()
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
            }

            // The ID and the display name.
            ColumnLayout {
                objectName: "finalView"
                visible: screen.login.view === "final"
                spacing: 0
                Layout.fillWidth: true

                Heading { text: qsTr("Your Session ID") }
                SecretBox {
                    textObjectName: "finalSessionId"
                    text: screen.login.sessionId
                    Layout.topMargin: 8
                }
                SignInField {
                    id: displayName
                    objectName: "displayNameField"
                    label: qsTr("Display Name (optional)")
                    hint: qsTr("How others will see you")
                    icon: "person"
                    onAccepted: screen.login.completeLogin(displayName.text)
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
                ErrorLine { objectName: "finalError" }
                BusyButton {
                    objectName: "continueButton"
                    text: qsTr("Continue")
                    busy: screen.login.busy
                    onClicked: screen.login.completeLogin(displayName.text)
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                }
                TextButton {
                    objectName: "finalBackButton"
                    text: qsTr("Back")
                    enabled: !screen.login.busy
                    onClicked: screen.back()
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                }
            }
        }
    }

    SnackBar { id: snackBar; objectName: "sessionLoginSnackBar" }
}
