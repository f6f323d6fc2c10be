import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The panel of the local sticker and emoji packs: a search field, one tab
// per pack and the selected pack's grid; while the search text matches
// shortcodes, their hits in place of the tabs. A tap reports the emoji
// through `selected` (with its shortcode and whether it is used as a
// sticker); what becomes of it is the caller's choice. Given a room that
// takes animations while a Telegram account is signed in, a GIF tab leads
// the tabs: it shows the GIF picker in place of the pack's grid, which sends
// a tapped GIF itself and reports it through `gifSent`. It fills the height
// its caller gives it.
Item {
    id: picker
    objectName: "stickerPicker"

    // The room a GIF is sent into; none, and no GIF tab, in the reaction
    // picker.
    property string roomId
    property bool showGifs: false
    readonly property bool gifsShown: showGifs && pickerState.gifsOffered

    signal selected(var emoji, string shortcode, bool sticker)
    signal gifSent()

    StickerPickerState {
        id: pickerState
        roomId: picker.roomId
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: pickerState.status === StickerPickerStatus.Loading
        running: visible
    }
    AppText {
        anchors.centerIn: parent
        width: parent.width - 32
        visible: pickerState.status === StickerPickerStatus.Failed
        text: qsTr("Failed to load emoji packs: ") + pickerState.error
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
    EmptyStateWidget {
        objectName: "stickerPickerEmpty"
        anchors.fill: parent
        visible: pickerState.status === StickerPickerStatus.Ready && pickerState.packCount === 0
        icon: "emoji_emotions"
        title: qsTr("No sticker or emoji packs yet")
        subtitle: qsTr("Sticker and emoji packs from Telegram and Matrix rooms") + "\n" + qsTr("will appear here automatically.")
    }

    ColumnLayout {
        readonly property bool searchShown: pickerState.query.length > 0 && pickerState.searchResults.count > 0

        id: content
        anchors.fill: parent
        visible: pickerState.status === StickerPickerStatus.Ready && pickerState.packCount > 0
        spacing: 0

        TextField {
            id: search
            objectName: "stickerSearchField"
            implicitHeight: 36
            leftPadding: 36
            placeholderText: qsTr("Search packs and emoji...")
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            color: Providers.theme.colors.onSurface
            background: Rectangle {
                radius: 18
                color: Providers.theme.colors.surfaceContainerHighest
                border.width: search.activeFocus ? 1 : 0
                border.color: Providers.theme.colors.primary
            }
            onTextChanged: pickerState.query = text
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
        }

        Divider { visible: content.searchShown }
        AppText {
            objectName: "stickerSearchHeader"
            visible: content.searchShown
            role: "labelMedium"
            color: Providers.theme.colors.onSurfaceVariant
            text: pickerState.searchResults.count + " result" + (pickerState.searchResults.count === 1 ? "" : "s") + " for \"" + pickerState.query + "\""
            Layout.margins: 8
            Layout.leftMargin: 12
        }
        EmojiGrid {
            objectName: "stickerSearchResults"
            visible: content.searchShown
            emojis: pickerState.searchResults
        }

        Item {
            visible: !content.searchShown
            implicitHeight: 52
            Layout.fillWidth: true

            AppText {
                anchors.centerIn: parent
                visible: tabs.count === 0
                text: qsTr("No matching packs")
                color: Providers.theme.colors.onSurfaceVariant
            }
            ListView {
                id: tabs
                objectName: "stickerPackTabs"
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                orientation: ListView.Horizontal
                spacing: 4
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: pickerState.packs
                header: pickerState.gifsOffered && tabs.count > 0 ? gifTab : null
                delegate: PackTab {}

                // A wheel turn scrolls the strip sideways.
                WheelHandler {
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                    onWheel: event => {
                        const largest = Math.max(0, tabs.contentWidth - tabs.width)
                        tabs.contentX = Math.min(largest, Math.max(0, tabs.contentX - event.angleDelta.y))
                    }
                }
            }
        }
        Divider { visible: !content.searchShown }
        RowLayout {
            visible: !content.searchShown && tabs.count > 0 && !picker.gifsShown
            spacing: 4
            Layout.fillWidth: true
            Layout.margins: 8
            Layout.leftMargin: 12

            AppText {
                objectName: "stickerPackName"
                text: pickerState.selectedPackName
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Layout.fillWidth: !pickerState.selectedPackFromTelegram
                Layout.maximumWidth: content.width - 48
            }
            AppIcon {
                visible: pickerState.selectedPackFromTelegram
                name: "send"
                size: 14
                color: Providers.theme.colors.primary
            }
            Item { visible: pickerState.selectedPackFromTelegram; Layout.fillWidth: true }
        }
        Item {
            visible: !content.searchShown && tabs.count > 0 && !picker.gifsShown
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: pickerState.packStatus === StickerPickerStatus.Loading
                running: visible
            }
            AppText {
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: pickerState.packStatus !== StickerPickerStatus.Loading && text.length > 0
                text: pickerState.packStatus === StickerPickerStatus.Failed ? qsTr("Error: ") + pickerState.packError
                    : pickerState.packEmojis.count === 0 ? qsTr("Importing stickers...") : ""
            }
            EmojiGrid {
                objectName: "stickerPackGrid"
                anchors.fill: parent
                visible: pickerState.packStatus === StickerPickerStatus.Ready
                emojis: pickerState.packEmojis
            }
        }
        Loader {
            active: !content.searchShown && picker.gifsShown
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: GifPicker {
                roomId: picker.roomId
                onGifSent: picker.gifSent()
            }
        }
        // Keeps the panel's items at the top while nothing fills the height.
        Item { visible: !content.searchShown && tabs.count === 0 && !picker.gifsShown; Layout.fillHeight: true }
    }

    component Divider: Rectangle {
        implicitHeight: 1
        color: Providers.theme.colors.outlineVariant
        Layout.fillWidth: true
    }

    // Five columns for stickers, eight for emoticons; cells built as they
    // scroll into view.
    component EmojiGrid: GridView {
        id: grid
        property CustomEmojiListModel emojis
        readonly property int columns: emojis && emojis.hasStickers ? 5 : 8

        clip: true
        boundsBehavior: Flickable.StopAtBounds
        leftMargin: 8
        rightMargin: 8
        cellWidth: Math.floor((width - leftMargin - rightMargin) / columns)
        cellHeight: cellWidth
        model: emojis
        Layout.fillWidth: true
        Layout.fillHeight: true
        delegate: EmojiTile { width: grid.cellWidth; height: grid.cellHeight }
    }

    component EmojiTile: ItemDelegate {
        id: tile
        required property int index
        required property string shortcode
        required property string path
        required property string url
        required property bool animated
        required property bool sticker
        required property var emoji

        objectName: "stickerTile_" + shortcode
        padding: 4
        ToolTip.visible: hovered
        ToolTip.delay: 300
        ToolTip.text: ":" + shortcode + ":"
        background: Rectangle {
            radius: 8
            color: tile.hovered || tile.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
        }
        contentItem: Item {
            AppIcon {
                anchors.centerIn: parent
                visible: tile.path.length === 0 || (!tile.animated && picture.status === Image.Error)
                         || (tile.animated && lottie.status === MediaStatus.Failed)
                name: tile.path.length === 0 ? "image_not_supported" : "broken_image"
                size: 20
                color: Providers.theme.colors.onSurfaceVariant
            }
            Image {
                id: picture
                anchors.fill: parent
                visible: !tile.animated && tile.path.length > 0
                source: visible ? tile.url : ""
                sourceSize: Qt.size(tile.width * 2, tile.height * 2)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            LottieView {
                id: lottie
                anchors.fill: parent
                visible: tile.animated && tile.path.length > 0
                localPath: visible ? tile.path : ""
            }
        }
        onClicked: picker.selected(emoji, shortcode, sticker)
    }

    component PackTab: ItemDelegate {
        id: tab
        required property int index
        required property string name
        required property string thumbnail
        required property string avatar
        readonly property string picture: avatar.length > 0 ? avatar : thumbnail

        objectName: "stickerPackTab_" + index
        width: 44
        height: 44
        y: (ListView.view.height - height) / 2
        padding: 6
        ToolTip.visible: hovered
        ToolTip.delay: 300
        ToolTip.text: name
        background: Rectangle {
            radius: 8
            color: !picker.showGifs && tab.index === pickerState.selectedIndex ? Providers.theme.colors.primaryContainer
                 : tab.hovered || tab.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
        }
        contentItem: Item {
            AppText {
                anchors.centerIn: parent
                visible: tab.picture.length === 0
                text: tab.name.slice(0, 2)
                role: "labelSmall"
                font.bold: true
            }
            Image {
                anchors.fill: parent
                visible: tab.picture.length > 0 && !tab.picture.endsWith(".tgs")
                source: visible ? tab.picture : ""
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            LottieView {
                anchors.fill: parent
                visible: tab.picture.endsWith(".tgs")
                localPath: visible ? decodeURIComponent(tab.picture.replace(/^file:\/\//, "")) : ""
            }
        }
        onClicked: {
            picker.showGifs = false
            pickerState.selectedIndex = index
        }
    }

    Component {
        id: gifTab
        Item {
            width: 48
            height: 52
            ItemDelegate {
                id: gifButton
                objectName: "gifTab"
                focusPolicy: Qt.StrongFocus
                width: 44
                height: 44
                anchors.verticalCenter: parent.verticalCenter
                padding: 6
                ToolTip.visible: hovered
                ToolTip.delay: 300
                ToolTip.text: qsTr("GIFs")
                background: Rectangle {
                    radius: 8
                    color: picker.showGifs ? Providers.theme.colors.primaryContainer
                         : gifButton.hovered || gifButton.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                }
                contentItem: AppIcon {
                    name: "gif"
                    size: 28
                    color: Providers.theme.colors.onSurface
                }
                onClicked: picker.showGifs = true
            }
        }
    }
}
