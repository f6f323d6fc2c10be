import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Creates a space: a name, an optional emoji, its filter and, for a Matrix
// space, which one (its name fills an empty name field). It stays open,
// busy, until the space is stored, and shows why when that failed. The new
// space goes last and is not selected.
AccountDialog {
    id: dialog
    objectName: "createSpaceDialog"

    property string emoji
    property var matrixSpaces: []
    readonly property bool matrixSpaceType: filter.currentIndex === 5
    readonly property string matrixSpaceId: matrixSpaceType && matrixSpace.currentIndex >= 0
                                              ? matrixSpaces[matrixSpace.currentIndex].roomId : ""

    property string error

    function openFresh() {
        busy = false
        error = ""
        nameField.text = ""
        emoji = ""
        filter.currentIndex = 4
        matrixSpaces = Providers.spaceActions.joinedMatrixSpaces()
        matrixSpace.currentIndex = -1
        open()
    }

    title: qsTr("Create Space")
    confirmText: qsTr("Create")
    confirmEnabled: nameField.text.trim() !== "" && (!matrixSpaceType || matrixSpaceId !== "")
    onOpened: nameField.forceActiveFocus()
    closesOnConfirm: false
    onConfirmed: {
        error = ""
        // Busy before the space is written, so that an answer that comes
        // before the call returns is heard.
        busy = true
        if (!Providers.spaceActions.createSpace(nameField.text, filter.currentIndex, emoji, matrixSpaceId))
            busy = false
    }

    Connections {
        target: Providers.spaceActions
        enabled: dialog.busy
        function onSpaceCreated() {
            dialog.busy = false
            dialog.close()
        }
        function onSpaceCreationFailed(message) {
            dialog.busy = false
            dialog.error = message
        }
    }

    AppTextField {
        id: nameField
        objectName: "spaceNameField"
        label: qsTr("Space Name")
        placeholderText: activeFocus ? qsTr("My Space") : ""
        onAccepted: dialog.confirm()
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 12
        Layout.topMargin: 16
        Layout.fillWidth: true

        // A button, so that Return presses it as Space does.
        ToolButton {
            objectName: "spaceEmojiButton"
            implicitWidth: 48
            implicitHeight: 48
            padding: 0
            onClicked: emojiPicker.open()
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Providers.theme.colors.outline
            }
            contentItem: Item {
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: dialog.emoji !== ""
                    text: dialog.emoji
                    font.family: "Noto Color Emoji"
                    font.pixelSize: 24
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: dialog.emoji === ""
                    name: "emoji_emotions"
                    color: Providers.theme.colors.onSurfaceVariant
                }
            }
            FocusRing {}
        }
        AppText {
            role: "bodySmall"
            text: dialog.emoji === "" ? qsTr("Add emoji") : qsTr("Tap to change")
            color: Providers.theme.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
        ToolButton {
            visible: dialog.emoji !== ""
            contentItem: AppIcon { name: "close"; size: 18; color: Providers.theme.colors.onSurfaceVariant }
            onClicked: dialog.emoji = ""
        }
    }
    AppText {
        role: "labelMedium"
        text: qsTr("Filter")
        color: Providers.theme.colors.onSurfaceVariant
        Layout.topMargin: 16
    }
    ComboBox {
        id: filter
        objectName: "spaceFilterBox"
        model: [qsTr("All Chats"), qsTr("Unread Only"), qsTr("Direct Messages"), qsTr("Group Chats"),
                qsTr("Manual Selection"), qsTr("Matrix Space")]
        currentIndex: 4
        onActivated: if (currentIndex !== 5) matrixSpace.currentIndex = -1
        Layout.fillWidth: true
        FocusRing {}
    }
    AppText {
        visible: dialog.matrixSpaceType
        role: "labelMedium"
        text: qsTr("Matrix Space")
        color: Providers.theme.colors.onSurfaceVariant
        Layout.topMargin: 16
    }
    ComboBox {
        id: matrixSpace
        objectName: "matrixSpaceBox"
        visible: dialog.matrixSpaceType
        model: dialog.matrixSpaces
        textRole: "name"
        currentIndex: -1
        displayText: currentIndex >= 0 ? currentText : ""
        onActivated: if (nameField.text.trim() === "") nameField.text = dialog.matrixSpaces[currentIndex].name
        Layout.fillWidth: true
        FocusRing {}
    }

    AppText {
        objectName: "createSpaceError"
        visible: dialog.error !== ""
        text: dialog.error
        color: Providers.theme.colors.error
        wrapMode: Text.Wrap
        Layout.topMargin: 16
        Layout.fillWidth: true
    }

    EmojiPickerDialog {
        id: emojiPicker
        onPicked: emoji => dialog.emoji = emoji
    }
}
