import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The GIF tab of the sticker picker: the saved GIFs of the Telegram account
// at first, a search as the user types, and a grid of previews: MPEG-4
// thumbnails loop silently, still ones are drawn, and tiny previews stand in
// until either is there. A tapped GIF is sent into the room; `gifSent`
// follows once it is, while a failure stays in words above the grid until
// the next tap. It fills the space its parent gives it.
Item {
    id: gifPicker
    objectName: "gifPicker"

    property alias roomId: gifState.roomId
    readonly property GifSearchNotifier gifs: gifState.gifs

    signal gifSent()

    GifPickerState {
        id: gifState
        onSent: gifPicker.gifSent()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TextField {
            id: search
            objectName: "gifSearchField"
            implicitHeight: 36
            leftPadding: 36
            rightPadding: 36
            placeholderText: qsTr("Search GIFs...")
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            color: Providers.theme.colors.onSurface
            background: Rectangle {
                radius: 18
                color: Providers.theme.colors.surfaceContainerHighest
                border.width: search.activeFocus ? 1 : 0
                border.color: Providers.theme.colors.primary
            }
            onTextChanged: gifState.searchText = text
            Keys.onDownPressed: if (grid.count > 0) grid.forceActiveFocus()
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 4

            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                name: "search"
                size: 20
                color: Providers.theme.colors.onSurfaceVariant
            }
            BusyIndicator {
                objectName: "gifSearchBusy"
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 8
                implicitWidth: 20
                implicitHeight: 20
                visible: gifPicker.gifs !== null && gifPicker.gifs.isLoading
                running: visible
            }
        }

        ProgressBar {
            objectName: "gifSendProgress"
            visible: gifPicker.gifs !== null && gifPicker.gifs.isSending
            indeterminate: true
            Layout.fillWidth: true
        }
        AppText {
            objectName: "gifSendError"
            visible: text.length > 0
            text: gifState.sendError
            role: "bodySmall"
            color: Providers.theme.colors.error
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.bottomMargin: 4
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
                objectName: "gifEmptyText"
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                visible: grid.count === 0
                color: Providers.theme.colors.onSurfaceVariant
                text: !gifPicker.gifs || gifPicker.gifs.isLoading ? ""
                    : gifPicker.gifs.query.length > 0 ? qsTr("No GIFs found") : qsTr("Your saved GIFs will appear here")
            }
            // Three columns of square cells, 4 apart; cells built as they
            // scroll into view, so only those near the view play.
            GridView {
                id: grid
                objectName: "gifGrid"
                anchors.fill: parent
                anchors.margins: 2
                visible: count > 0
                model: gifPicker.gifs ? gifPicker.gifs.results : null
                cellWidth: Math.floor(width / 3)
                cellHeight: cellWidth
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                activeFocusOnTab: true
                keyNavigationEnabled: true
                delegate: GifTile { width: grid.cellWidth; height: grid.cellHeight }
                // A new list starts at its first GIF.
                Connections {
                    target: grid.model
                    function onResultsChanged() { grid.currentIndex = 0 }
                }
                Keys.onReturnPressed: gifState.send(currentIndex)
                Keys.onEnterPressed: gifState.send(currentIndex)
                Keys.onSpacePressed: gifState.send(currentIndex)
                ScrollBar.vertical: ScrollBar {}
            }
        }
    }

    component GifTile: Item {
        id: tile
        required property int index
        required property string gifId
        required property int preview
        required property url thumbnailUrl
        required property string thumbnailPath
        required property url minithumbnailUrl
        // The tiny preview or the placeholder, for want of a thumbnail.
        readonly property bool standIn: preview === GifResultListModel.None || preview === GifResultListModel.Other
                                        || (preview === GifResultListModel.Image && still.status === Image.Error)

        objectName: "gifTile_" + index

        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 8
            color: Providers.theme.colors.surfaceContainerHighest
            clip: true

            Image {
                id: mini
                objectName: "gifMinithumbnail"
                anchors.fill: parent
                visible: tile.standIn && status === Image.Ready
                source: tile.standIn ? tile.minithumbnailUrl : ""
                fillMode: Image.PreserveAspectCrop
            }
            AppIcon {
                objectName: "gifPlaceholder"
                anchors.centerIn: parent
                visible: tile.standIn && mini.status !== Image.Ready
                name: "gif"
                size: 32
                color: Providers.theme.colors.outline
            }
            Image {
                id: still
                objectName: "gifStill"
                anchors.fill: parent
                visible: tile.preview === GifResultListModel.Image && status !== Image.Error
                source: tile.preview === GifResultListModel.Image ? tile.thumbnailUrl : ""
                sourceSize: Qt.size(tile.width * 2, tile.height * 2)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            Loader {
                anchors.fill: parent
                active: tile.preview === GifResultListModel.Video
                sourceComponent: Rectangle {
                    color: "black"
                    MpvVideoItem {
                        objectName: "gifVideo"
                        anchors.fill: parent
                        player.muted: true
                        player.volume: 0
                        player.loop: true
                        player.cover: true
                        player.source: tile.thumbnailPath
                    }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 2
            border.color: Providers.theme.colors.primary
            visible: grid.activeFocus && grid.currentIndex === tile.index
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                grid.currentIndex = tile.index
                gifState.send(tile.index)
            }
        }
    }
}
