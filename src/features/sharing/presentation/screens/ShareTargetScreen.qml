import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Content handed to the program from outside, over the whole window: a
// preview, a search field and the Matrix rooms of the room list. Choosing a
// room sends the content there; the close button (or Escape) drops it.
// While a send is under way a spinner takes the list's place.
Rectangle {
    id: screen
    objectName: "shareTargetScreen"

    readonly property ShareNotifier share: Providers.share
    readonly property var colors: Providers.theme.colors

    color: colors.surface

    function formatSize(bytes) {
        if (bytes >= 1024 * 1024 * 1024)
            return (bytes / (1024 * 1024 * 1024)).toFixed(1) + " GB"
        if (bytes >= 1024 * 1024)
            return (bytes / (1024 * 1024)).toFixed(1) + " MB"
        if (bytes >= 1024)
            return Math.round(bytes / 1024) + " KB"
        return bytes + " B"
    }

    // The screens below take no pointer input meanwhile.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Keys.onEscapePressed: screen.share.clear()
    Component.onCompleted: searchField.forceActiveFocus()
    onVisibleChanged: if (visible) searchField.forceActiveFocus()

    ForwardRoomListModel {
        id: rooms
        source: Providers.roomList
        query: searchField.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppBar {
            title: qsTr("Share to...")
            Layout.fillWidth: true
            leading: ToolButton {
                objectName: "shareCloseButton"
                contentItem: AppIcon { name: "close"; color: screen.colors.onSurface }
                onClicked: screen.share.clear()

                FocusRing {}
                SideToolTip { text: qsTr("Close"); side: "right" }
            }
        }

        Rectangle {
            objectName: "sharePreview"
            color: screen.colors.surfaceContainerHighest
            implicitHeight: Math.min(200, previewLoader.implicitHeight + 32)
            clip: true
            Layout.fillWidth: true

            Loader {
                id: previewLoader
                anchors.fill: parent
                anchors.margins: 16
                sourceComponent: {
                    switch (screen.share.kind) {
                    case SharedContentKind.Text: return textPreview
                    case SharedContentKind.Image: return imagePreview
                    case SharedContentKind.File: return filePreview
                    default: return filesPreview
                    }
                }
            }
        }

        PickerSearchField {
            id: searchField
            objectName: "shareSearchField"
            placeholderText: qsTr("Search rooms...")
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 8
            Keys.onDownPressed: list.forceActiveFocus()
            Keys.onEscapePressed: screen.share.clear()
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "shareSending"
                anchors.centerIn: parent
                visible: screen.share.sending
                running: visible
            }

            ListView {
                id: list
                objectName: "shareRoomList"
                anchors.fill: parent
                visible: !screen.share.sending
                clip: true
                model: rooms
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                keyNavigationEnabled: true
                activeFocusOnTab: true
                Keys.onEscapePressed: screen.share.clear()

                delegate: ListTile {
                    id: row

                    required property string roomId
                    required property string displayName
                    required property string avatarUrl
                    required property bool isEncrypted

                    objectName: "shareRoomRow_" + displayName
                    width: ListView.view.width
                    title: displayName
                    onClicked: screen.share.sendTo(roomId, displayName)
                    Keys.onReturnPressed: clicked()
                    leading: AvatarWidget {
                        url: row.avatarUrl
                        name: row.displayName
                        size: 40
                    }
                    trailing: AppIcon {
                        visible: row.isEncrypted
                        name: "lock"
                        size: 16
                        color: screen.colors.primary
                    }
                }
            }
        }
    }

    Component {
        id: textPreview
        AppText {
            objectName: "shareTextPreview"
            text: screen.share.text
            maximumLineCount: 6
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
    }

    Component {
        id: imagePreview
        Item {
            implicitHeight: 168
            Image {
                id: picture
                objectName: "shareImagePreview"
                anchors.fill: parent
                source: screen.share.firstFileUrl
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                sourceSize.height: 336
            }
            // A picture that cannot be drawn is shown as its file.
            Loader {
                anchors.fill: parent
                active: picture.status === Image.Error
                sourceComponent: filePreview
            }
        }
    }

    Component {
        id: filePreview
        RowLayout {
            objectName: "shareFilePreview"
            spacing: 16
            AppIcon {
                name: "insert_drive_file"
                size: 40
                color: screen.colors.primary
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                AppText {
                    role: "titleMedium"
                    text: screen.share.firstFileName
                    elide: Text.ElideMiddle
                    wrapMode: Text.NoWrap
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                }
                AppText {
                    role: "bodyMedium"
                    color: screen.colors.onSurfaceVariant
                    text: screen.formatSize(screen.share.firstFileSize)
                }
            }
        }
    }

    Component {
        id: filesPreview
        RowLayout {
            objectName: "shareFilesPreview"
            spacing: 16
            AppIcon {
                name: "collections"
                size: 40
                color: screen.colors.primary
            }
            AppText {
                objectName: "shareFileCount"
                role: "titleMedium"
                text: screen.share.files.length + " files"
                Layout.fillWidth: true
            }
        }
    }
}
