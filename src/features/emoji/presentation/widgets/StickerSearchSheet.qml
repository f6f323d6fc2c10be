import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The search of Telegram's public sticker sets, shown in a bottom sheet: a
// search field that searches after 400 ms of quiet typing, and one row per
// set found with its cover, title and size, and an Install button (a ring
// while it installs, "Installed" once it is). The results live for the
// run: opened again, the sheet shows the last ones. `closeRequested` asks
// the caller to close the sheet.
FocusScope {
    id: sheet
    objectName: "stickerSearchSheet"

    signal closeRequested()

    readonly property StickerSearchNotifier search: Providers.stickerSearch

    Timer {
        id: debounce
        interval: 400
        onTriggered: sheet.search.find(field.text)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            spacing: 4
            Layout.fillWidth: true
            Layout.leftMargin: 4
            Layout.rightMargin: 16

            ToolButton {
                objectName: "stickerSearchBack"
                contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
                onClicked: sheet.closeRequested()
                FocusRing {}
                SideToolTip { text: qsTr("Back"); side: "right" }
            }
            AppText {
                role: "titleMedium"
                text: qsTr("Explore Sticker Packs")
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }

        TextField {
            id: field
            objectName: "stickerSetSearchField"
            focus: true
            implicitHeight: 36
            leftPadding: 36
            rightPadding: 36
            placeholderText: qsTr("Search sticker packs...")
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            color: Providers.theme.colors.onSurface
            background: Rectangle {
                radius: 18
                color: Providers.theme.colors.surfaceContainerHighest
                border.width: field.activeFocus ? 1 : 0
                border.color: Providers.theme.colors.primary
            }
            onTextChanged: debounce.restart()
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 4
            Layout.bottomMargin: 8

            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                name: "search"
                size: 20
                color: Providers.theme.colors.onSurfaceVariant
            }
            BusyIndicator {
                objectName: "stickerSearchLoading"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 8
                width: 20
                height: 20
                visible: sheet.search.isLoading
                running: visible
            }
        }

        Rectangle {
            implicitHeight: 1
            color: Providers.theme.colors.outlineVariant
            Layout.fillWidth: true
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            AppText {
                objectName: "stickerSearchMessage"
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: sets.count === 0
                color: Providers.theme.colors.onSurfaceVariant
                text: sheet.search.query.length === 0 ? qsTr("Search for sticker packs by name")
                    : sheet.search.isLoading ? "" : qsTr("No results found")
            }
            ListView {
                id: sets
                objectName: "stickerSetList"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: sheet.search.results
                delegate: StickerSetTile {}
                ScrollBar.vertical: ScrollBar {}
            }
        }
    }

    component StickerSetTile: Item {
        id: tile
        required property int index
        required property string title
        required property int size
        required property string thumbnail
        required property bool installed
        required property bool installing

        objectName: "stickerSetRow_" + index
        width: ListView.view.width
        implicitHeight: 60

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12

            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 8
                color: Providers.theme.colors.surfaceContainerHighest

                Image {
                    id: cover
                    anchors.fill: parent
                    visible: tile.thumbnail.length > 0 && status !== Image.Error
                    source: tile.thumbnail
                    sourceSize: Qt.size(88, 88)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                AppIcon {
                    anchors.centerIn: parent
                    visible: !cover.visible
                    name: "emoji_emotions"
                    size: 28
                    color: Providers.theme.colors.onSurfaceVariant
                }
            }
            ColumnLayout {
                spacing: 0
                Layout.fillWidth: true

                AppText {
                    role: "bodyLarge"
                    text: tile.title
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                }
                AppText {
                    role: "bodySmall"
                    color: Providers.theme.colors.onSurfaceVariant
                    text: tile.size + qsTr(" stickers")
                    Layout.fillWidth: true
                }
            }
            Rectangle {
                objectName: "stickerSetInstalled_" + tile.index
                visible: tile.installed
                implicitWidth: installedLabel.implicitWidth + 16
                implicitHeight: 28
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Providers.theme.colors.outline

                AppText {
                    id: installedLabel
                    anchors.centerIn: parent
                    role: "labelMedium"
                    text: qsTr("Installed")
                    color: Providers.theme.colors.onSurfaceVariant
                }
            }
            BusyIndicator {
                objectName: "stickerSetInstalling_" + tile.index
                visible: !tile.installed && tile.installing
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            Button {
                id: install
                objectName: "stickerSetInstall_" + tile.index
                visible: !tile.installed && !tile.installing
                text: qsTr("Install")
                font.capitalization: Font.MixedCase
                font.weight: Font.Medium
                leftPadding: 16
                rightPadding: 16
                topPadding: 4
                bottomPadding: 4
                contentItem: Text {
                    textFormat: Text.PlainText
                    text: install.text
                    font: install.font
                    color: Providers.theme.colors.onSecondaryContainer
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 32
                    radius: height / 2
                    color: install.down || install.hovered ? Qt.darker(Providers.theme.colors.secondaryContainer, 1.08)
                                                           : Providers.theme.colors.secondaryContainer
                }
                onClicked: sheet.search.install(tile.index)
                FocusRing {}
            }
        }
    }
}
