import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Ostrel

// One Matrix room of the current client: its picture, name, topic,
// encryption, notifications, members with their roles, aliases, leaving,
// and the administration that the account's power allows. Made for one
// opening and destroyed when it closes, so that nothing finishing later
// shows anything.
AdaptivePopup {
    id: sheet
    objectName: "roomInfoSheet"

    property string roomId
    property bool membersExpanded: false

    signal message(string text)

    dialogWidth: 420
    dialogMaxHeight: 600
    sheetFraction: 0.7
    minFraction: 0.4
    maxFraction: 0.95

    RoomInfo {
        id: info
        flows: Providers.roomFlows
        roomId: sheet.roomId
        onSnackBarRequested: text => sheet.message(text)
    }

    // Another room opened meanwhile (a member's direct chat): this sheet
    // belonged to the conversation left behind.
    Connections {
        target: Providers.router
        function onChanged() {
            const here = Providers.router.roomLocation(sheet.roomId)
            const location = Providers.router.location
            if (location !== here && !location.startsWith(here + "/"))
                sheet.close()
        }
    }

    RoomConfirmDialog { id: confirm }
    RoomTextDialog { id: entry }
    RoomMemberActionsSheet {
        id: memberActions
        info: info
        onPowerLevelAsked: (userId, name, level) => powerDialog.ask(userId, name, level)
        onKickAsked: (userId, name) => confirm.ask(qsTr("Kick User"), qsTr("Kick %1 from this room?").arg(name),
                                                    qsTr("Kick"), true, () => info.kick(userId))
        onBanAsked: (userId, name) => confirm.ask(qsTr("Ban User"),
                                                  qsTr("Ban %1 from this room? They will not be able to rejoin unless unbanned.").arg(name),
                                                  qsTr("Ban"), true, () => info.ban(userId))
    }
    RoomPowerLevelDialog {
        id: powerDialog
        info: info
    }
    FileDialog {
        id: avatarPicker
        title: qsTr("Change room avatar")
        currentFolder: StartFolders.pictures()
        nameFilters: [qsTr("Images (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)")]
        onAccepted: info.setAvatar(selectedFile)
    }
    FullImageViewer {
        id: fullAvatar
        objectName: "fullAvatar"
        url: info.fullAvatarUrl
        name: info.name
    }

    Item {
        implicitHeight: info.found ? list.contentHeight : 120

        AppText {
            objectName: "roomNotFound"
            anchors.centerIn: parent
            visible: !info.found
            text: qsTr("Room not found")
        }

        Flickable {
            id: list
            objectName: "roomInfoContent"
            anchors.fill: parent
            visible: info.found
            clip: true
            contentHeight: column.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            FocusReveal {
                flickable: list
                content: column
            }

            ColumnLayout {
                id: column
                x: 16
                y: 16
                width: list.width - 32
                spacing: 12

                Item {
                    implicitWidth: 80
                    implicitHeight: 80
                    Layout.alignment: Qt.AlignHCenter

                    AvatarWidget {
                        objectName: "roomAvatar"
                        anchors.fill: parent
                        size: 80
                        url: info.avatarUrl
                        name: info.name
                        tappable: info.canSetAvatar || info.fullAvatarUrl.length > 0
                        onTapped: info.canSetAvatar ? avatarPicker.open() : fullAvatar.open()
                    }
                    Rectangle {
                        visible: info.canSetAvatar
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        width: 26
                        height: 26
                        radius: 13
                        color: Providers.theme.colors.primary
                        AppIcon { anchors.centerIn: parent; name: "photo_camera"; size: 16; color: Providers.theme.colors.onPrimary }
                    }
                }

                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: false
                    Layout.maximumWidth: column.width
                    AppText {
                        objectName: "roomInfoName"
                        text: info.name
                        role: "titleLarge"
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        Layout.preferredWidth: Math.min(implicitWidth, column.width - 48)
                    }
                    RoomInfoIconButton {
                        objectName: "editNameButton"
                        visible: info.canSetName
                        iconName: "edit"
                        tip: qsTr("Edit name")
                        onClicked: {
                            const shown = info.name
                            entry.ask(qsTr("Edit Room Name"), qsTr("Room name"), shown, qsTr("Save"), false,
                                      text => info.setName(text, shown))
                        }
                    }
                }

                RowLayout {
                    visible: info.topic.length > 0
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: false
                    Layout.maximumWidth: column.width
                    AppText {
                        objectName: "roomInfoTopic"
                        text: info.topic
                        color: Providers.theme.colors.onSurfaceVariant
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        Layout.preferredWidth: Math.min(implicitWidth, column.width - 48)
                    }
                    RoomInfoIconButton {
                        objectName: "editTopicButton"
                        visible: info.canSetTopic
                        iconName: "edit"
                        tip: qsTr("Edit topic")
                        onClicked: sheet.editTopic(info.topic)
                    }
                }
                TextButton {
                    objectName: "addTopicButton"
                    visible: info.topic.length === 0 && info.canSetTopic
                    text: "+ " + qsTr("Add topic")
                    onClicked: sheet.editTopic("")
                    Layout.alignment: Qt.AlignHCenter
                }

                RowLayout {
                    spacing: 4
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: false
                    AppIcon { visible: info.encrypted; name: "lock"; size: 16; color: Providers.theme.colors.primary }
                    AppText { visible: info.encrypted; text: qsTr("Encrypted"); color: Providers.theme.colors.primary }
                    Item { visible: info.encrypted; implicitWidth: 8 }
                    AppIcon { name: "people"; size: 16; color: Providers.theme.colors.onSurfaceVariant }
                    AppText { objectName: "memberCount"; text: info.memberCountText }
                }

                AppCard {
                    visible: info.encrypted
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 4
                        AppText { text: qsTr("Encryption Details"); role: "titleMedium" }
                        RoomDetailRow { label: qsTr("Algorithm"); value: info.algorithmLabel }
                        RoomDetailRow { objectName: "rotationRow"; label: qsTr("Key rotation"); value: info.rotationLabel }
                        RoomDetailRow {
                            visible: info.encryptionEnabledBy.length > 0
                            label: qsTr("Enabled by")
                            value: info.encryptionEnabledBy
                        }
                    }
                }

                AppCard {
                    Layout.fillWidth: true
                    ColumnLayout {
                        width: parent.width
                        spacing: 8
                        AppText { text: qsTr("Notifications"); role: "titleMedium" }
                        RowLayout {
                            id: modes
                            property int current: Providers.roomPrefs.notifyMode(sheet.roomId)
                            Connections {
                                target: Providers.roomPrefs
                                function onStateChanged() { modes.current = Providers.roomPrefs.notifyMode(sheet.roomId) }
                            }
                            Layout.fillWidth: true
                            spacing: 0
                            Repeater {
                                model: [
                                    { mode: RoomNotifyMode.All, text: qsTr("All"), icon: "notifications" },
                                    { mode: RoomNotifyMode.MentionsOnly, text: qsTr("Mentions"), icon: "notifications_paused" },
                                    { mode: RoomNotifyMode.Mute, text: qsTr("Mute"), icon: "notifications_off" }
                                ]
                                delegate: Button {
                                    font.capitalization: Font.MixedCase
                                    required property var modelData
                                    checkable: true
                                    checked: modes.current === modelData.mode
                                    text: modelData.text
                                    flat: !checked
                                    Layout.fillWidth: true
                                    onClicked: Providers.roomPrefs.setNotifyMode(sheet.roomId, modelData.mode)
                                    FocusRing {}
                                }
                            }
                        }
                    }
                }

                Button {
                    font.capitalization: Font.MixedCase
                    objectName: "publishPackAction"
                    visible: info.canPublishEmojiPack
                    text: qsTr("Publish emoji pack")
                    flat: true
                    Layout.fillWidth: true
                    onClicked: {
                        const roomId = sheet.roomId
                        sheet.close()
                        ApplicationWindow.window.roomForms.openPublishPack(roomId)
                    }
                    FocusRing {}
                }

                Button {
                    font.capitalization: Font.MixedCase
                    objectName: "leaveRoomButton"
                    text: qsTr("Leave Room")
                    flat: true
                    Layout.fillWidth: true
                    Material.foreground: Providers.theme.colors.error
                    onClicked: {
                        const name = info.name
                        confirm.ask(qsTr("Leave Room"), qsTr("Are you sure you want to leave \"%1\"?").arg(name), qsTr("Leave"), true,
                                    () => {
                                        sheet.close()
                                        info.leave()
                                    })
                    }
                    FocusRing {}
                }

                Rectangle { color: Providers.theme.colors.outlineVariant; implicitHeight: 1; Layout.fillWidth: true }

                ItemDelegate {
                    id: membersHeader
                    objectName: "membersHeader"
                    Layout.fillWidth: true
                    // Reached by Tab and opened by Return or Space, as the
                    // member rows under it.
                    focusPolicy: Qt.StrongFocus
                    onClicked: sheet.membersExpanded = !sheet.membersExpanded
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    background: Rectangle {
                        color: parent.down || parent.hovered || parent.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                    }
                    contentItem: RowLayout {
                        AppText { objectName: "membersHeading"; text: qsTr("Members"); role: "titleMedium"; Layout.fillWidth: true }
                        AppIcon { name: sheet.membersExpanded ? "expand_less" : "expand_more"; color: Providers.theme.colors.onSurface }
                    }
                }
                BusyIndicator {
                    visible: sheet.membersExpanded && info.loadingMembers
                    running: visible
                    Layout.alignment: Qt.AlignHCenter
                }
                ListView {
                    objectName: "memberList"
                    visible: sheet.membersExpanded && !info.loadingMembers
                    model: info.members
                    interactive: contentHeight > height
                    clip: true
                    implicitHeight: Math.min(count * 60, 420)
                    Layout.fillWidth: true
                    delegate: RoomMemberRow {
                        width: ListView.view.width
                        onActionsAsked: memberActions.show(userId, name, powerLevel)
                        onClicked: ApplicationWindow.window.roomForms.openUserProfile(userId)
                    }
                }
                AppText {
                    visible: sheet.membersExpanded && info.bannedMembers.count > 0
                    text: qsTr("Banned")
                    color: Providers.theme.colors.error
                    role: "titleMedium"
                }
                Repeater {
                    model: sheet.membersExpanded ? info.bannedMembers : null
                    delegate: RoomMemberRow {
                        banned: true
                        canUnban: info.canBan
                        Layout.fillWidth: true
                        onUnbanAsked: confirm.ask(qsTr("Unban User"), qsTr("Unban %1?").arg(name), qsTr("Unban"), false,
                                                  () => info.unban(userId))
                    }
                }

                RoomAliasesSection {
                    visible: info.canSetAliases || info.canonicalAlias.length > 0
                    info: info
                    inset: membersHeader.leftPadding
                    Layout.fillWidth: true
                    onAddAsked: {
                        const prefill = info.aliasPrefill
                        entry.ask(qsTr("Add Alias"), qsTr("Room alias"), prefill, qsTr("Add"), false, text => info.addAlias(text), 1)
                    }
                    onRemoveAsked: alias => confirm.ask(qsTr("Remove Alias"), qsTr("Remove alias \"%1\"?").arg(alias), qsTr("Remove"), true,
                                                        () => info.removeAlias(alias))
                }
            }
        }
    }

    function editTopic(shown) {
        entry.ask(qsTr("Edit Room Topic"), qsTr("Topic"), shown, qsTr("Save"), true, text => info.setTopic(text, shown))
    }
}
