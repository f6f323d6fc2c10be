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
// the tabs: it shows the GIF picker (with its own search field, in place of
// this one) in place of the pack's grid, which sends a tapped GIF itself
// and reports it through `gifSent`. Without any pack yet, the GIF and
// explore tabs stand above the note that packs will come. It fills the height
// its caller gives it. By keyboard: the search field first, Down or Tab into
// the tab strip, Left and Right between packs, Down or Return into the
// grid, the arrows between tiles, Return or Space to pick, Up from the top
// row back to the strip.
FocusScope {
    id: picker
    objectName: "stickerPicker"

    // A drag handle above the search field, for a caller whose sheet draws
    // none of its own.
    property bool showHandle: false
    // The room a GIF is sent into; none, and no GIF tab, in the reaction
    // picker.
    property string roomId
    property bool showGifs: false
    // The room a reaction is picked for, in the reaction picker: only the
    // packs and emoji that can be reactions there are offered.
    property string reactionRoomId
    readonly property bool gifsShown: showGifs && pickerState.gifsOffered

    signal selected(var emoji, string shortcode, bool sticker)
    signal gifSent()

    StickerPickerState {
        id: pickerState
        roomId: picker.roomId
        reactionRoomId: picker.reactionRoomId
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
    ColumnLayout {
        readonly property bool searchShown: pickerState.query.length > 0 && pickerState.searchResults.count > 0
        readonly property bool noPacks: pickerState.packCount === 0
        // The GIF and explore tabs stand also where there is no pack yet.
        readonly property bool gifTabShown: pickerState.gifsOffered && (tabs.count > 0 || noPacks)
        readonly property bool exploreTabShown: Providers.stickerSetSearchAvailable && (tabs.count > 0 || noPacks)

        id: content
        anchors.fill: parent
        visible: pickerState.status === StickerPickerStatus.Ready
        spacing: 0

        Item {
            objectName: "stickerPickerHandle"
            visible: picker.showHandle
            implicitHeight: 20
            Layout.fillWidth: true

            Rectangle {
                anchors.centerIn: parent
                width: 32
                height: 4
                radius: 2
                color: Providers.theme.colors.onSurfaceVariant
                opacity: 0.4
            }
        }
        TextField {
            id: search
            objectName: "stickerSearchField"
            implicitHeight: 36
            leftPadding: 36
            // The GIF picker has a search field of its own.
            visible: !picker.gifsShown && !content.noPacks
            placeholderText: qsTr("Search packs and emoji...")
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            color: Providers.theme.colors.onSurface
            background: Rectangle {
                radius: 18
                color: Providers.theme.colors.surfaceContainerHighest
                border.width: search.activeFocus ? 1 : 0
                border.color: Providers.theme.colors.primary
            }
            focus: true
            onTextChanged: pickerState.query = text
            Keys.onDownPressed: (content.searchShown ? results : tabs).forceActiveFocus(Qt.TabFocusReason)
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
            id: results
            objectName: "stickerSearchResults"
            visible: content.searchShown
            emojis: pickerState.searchResults
            above: search
        }

        Item {
            visible: !content.searchShown
            implicitHeight: 52
            Layout.fillWidth: true

            AppText {
                anchors.centerIn: parent
                visible: tabs.count === 0 && !content.noPacks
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
                activeFocusOnTab: true
                keyNavigationEnabled: false
                model: pickerState.packs
                currentIndex: pickerState.selectedIndex
                header: content.gifTabShown ? gifTab : null
                delegate: PackTab {}
                footer: content.exploreTabShown ? exploreTab : null

                Keys.onLeftPressed: pickerState.selectedIndex = Math.max(0, pickerState.selectedIndex - 1)
                Keys.onRightPressed: pickerState.selectedIndex = pickerState.selectedIndex + 1
                Keys.onUpPressed: if (search.visible) search.forceActiveFocus(Qt.BacktabFocusReason)
                Keys.onDownPressed: packGrid.forceActiveFocus(Qt.TabFocusReason)
                Keys.onReturnPressed: packGrid.forceActiveFocus(Qt.TabFocusReason)
                Keys.onEnterPressed: packGrid.forceActiveFocus(Qt.TabFocusReason)
                Connections {
                    target: pickerState
                    function onSelectionChanged() { tabs.positionViewAtIndex(pickerState.selectedIndex, ListView.Contain) }
                }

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
                objectName: "stickerPackTelegramMark"
                visible: pickerState.selectedPackFromTelegram
                name: "send"
                size: 14
                color: Providers.theme.colors.primary
            }
            Item { visible: pickerState.selectedPackFromTelegram; Layout.fillWidth: true }
        }
        Item {
            visible: !content.searchShown && (tabs.count > 0 || content.noPacks) && !picker.gifsShown
            Layout.fillWidth: true
            Layout.fillHeight: true

            EmptyStateWidget {
                objectName: "stickerPickerEmpty"
                anchors.fill: parent
                visible: content.noPacks
                icon: "emoji_emotions"
                readonly property bool reacting: picker.reactionRoomId.length > 0
                title: reacting ? qsTr("No emoji packs that can be reactions in this chat") : qsTr("No sticker or emoji packs yet")
                subtitle: reacting ? qsTr("Use the Emoji tab for this reaction.")
                                   : qsTr("Sticker and emoji packs from Telegram and Matrix rooms") + "\n" + qsTr("will appear here automatically.")
            }
            BusyIndicator {
                anchors.centerIn: parent
                visible: pickerState.packStatus === StickerPickerStatus.Loading && !content.noPacks
                running: visible
            }
            AppText {
                objectName: "stickerPackEmpty"
                anchors.centerIn: parent
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                visible: pickerState.packStatus !== StickerPickerStatus.Loading && text.length > 0 && !content.noPacks
                text: pickerState.packStatus === StickerPickerStatus.Failed ? qsTr("Error: ") + pickerState.packError
                    : pickerState.packEmojis.count === 0 ? qsTr("Importing stickers...") : ""
            }
            EmojiGrid {
                id: packGrid
                objectName: "stickerPackGrid"
                anchors.fill: parent
                visible: pickerState.packStatus === StickerPickerStatus.Ready && !content.noPacks
                emojis: pickerState.packEmojis
                above: tabs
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
        Item { visible: !content.searchShown && tabs.count === 0 && !content.noPacks && !picker.gifsShown; Layout.fillHeight: true }
    }

    // After the pack tabs while a Telegram account is signed in: Telegram's
    // sticker sets, searched and installed in a sheet above the picker,
    // which stays open and shows an installed set as a new tab.
    Component {
        id: exploreTab

        Item {
            width: 48
            height: ListView.view ? ListView.view.height : 52

            ItemDelegate {
                id: explore
                objectName: "stickerExploreTab"
                x: 4
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                padding: 10
                focusPolicy: Qt.StrongFocus
                background: Rectangle {
                    radius: 8
                    color: explore.hovered || explore.visualFocus ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                }
                contentItem: AppIcon { name: "explore"; color: Providers.theme.colors.onSurfaceVariant }
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: exploreSheet.open()
                FocusRing {}
                SideToolTip { text: qsTr("Explore sticker packs"); side: "below"; delay: 300 }
            }
        }
    }

    AdaptivePopup {
        id: exploreSheet
        objectName: "stickerExploreSheet"
        forceSheet: true
        sheetFraction: 0.7
        maxFraction: 0.95

        Loader {
            active: exploreSheet.visible
            focus: true
            sourceComponent: StickerSearchSheet { focus: true; onCloseRequested: exploreSheet.close() }
        }
    }

    component Divider: Rectangle {
        implicitHeight: 1
        color: Providers.theme.colors.outlineVariant
        Layout.fillWidth: true
    }

    // Five columns for stickers, eight for emoticons; cells built as they
    // scroll into view. Up from the top row goes to `above`.
    component EmojiGrid: GridView {
        id: grid
        property CustomEmojiListModel emojis
        property Item above
        readonly property int columns: emojis && emojis.hasStickers ? 5 : 8

        // A pick asked for before the tiles arrived, made once they do
        // (unless the keyboard leaves first).
        property bool pickWaiting: false

        function pickCurrent() {
            pickWaiting = !currentItem
            if (currentItem)
                currentItem.clicked()
        }
        onCurrentItemChanged: {
            if (pickWaiting && currentItem && activeFocus)
                pickCurrent()
        }

        clip: true
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: true
        activeFocusOnTab: true
        leftMargin: 8
        rightMargin: 8
        cellWidth: Math.floor((width - leftMargin - rightMargin) / columns)
        cellHeight: cellWidth
        model: emojis
        Layout.fillWidth: true
        Layout.fillHeight: true
        delegate: EmojiTile { width: grid.cellWidth; height: grid.cellHeight }

        // The keyboard lands on the first tile (a new list leaves none
        // current), also when the tiles come after the focus.
        function keepCurrent() {
            if (activeFocus && currentIndex < 0 && count > 0)
                currentIndex = 0
        }
        onActiveFocusChanged: {
            if (!activeFocus)
                pickWaiting = false
            keepCurrent()
        }
        onCountChanged: keepCurrent()

        Keys.onUpPressed: event => {
            if (currentIndex >= columns)
                moveCurrentIndexUp()
            else if (above)
                above.forceActiveFocus(Qt.BacktabFocusReason)
        }
        Keys.onReturnPressed: pickCurrent()
        Keys.onEnterPressed: pickCurrent()
        Keys.onSpacePressed: pickCurrent()
    }

    // A plain item rather than a control: a pack grid makes up to 500.
    component EmojiTile: Item {
        id: tile
        required property int index
        required property string shortcode
        required property string path
        required property string url
        required property bool animated
        required property bool sticker
        required property var emoji

        // The grid's current tile while the grid has the keyboard.
        readonly property bool keyed: GridView.isCurrentItem && GridView.view.activeFocus
        readonly property bool lit: hover.hovered || keyed

        signal clicked()

        objectName: "stickerTile_" + shortcode
        PlainToolTip {
            visible: tile.lit
            delay: 300
            text: ":" + tile.shortcode + ":"
        }

        HoverHandler { id: hover }
        TapHandler { onTapped: tile.clicked() }
        Rectangle {
            anchors.fill: parent
            visible: tile.lit
            radius: 8
            color: Providers.theme.colors.surfaceContainerHighest
        }
        Item {
            anchors.fill: parent
            anchors.margins: 4

            AppIcon {
                objectName: "stickerTileMissing"
                anchors.centerIn: parent
                visible: tile.path.length === 0 || (!tile.animated && picture.status === Image.Error)
                         || (lottie.item !== null && lottie.item.status === MediaStatus.Failed)
                name: tile.path.length === 0 ? "image_not_supported" : "broken_image"
                size: 20
                color: Providers.theme.colors.onSurfaceVariant
            }
            Image {
                id: picture
                objectName: "stickerTileImage"
                anchors.fill: parent
                visible: !tile.animated && tile.path.length > 0
                source: visible ? tile.url : ""
                sourceSize: Qt.size(tile.width * 2, tile.height * 2)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            // Only animated tiles carry a player.
            Loader {
                id: lottie
                anchors.fill: parent
                active: tile.animated && tile.path.length > 0
                sourceComponent: LottieView {
                    objectName: "stickerTileAnimation"
                    localPath: tile.path
                }
            }
        }
        FocusRing { visible: tile.keyed; inset: 1; radius: 9 }
        onClicked: picker.selected(emoji, shortcode, sticker)
    }

    component PackTab: ItemDelegate {
        id: tab
        required property int index
        required property string name
        required property string thumbnail
        required property string avatar
        required property bool thumbnailLoading
        readonly property string picture: avatar.length > 0 ? avatar : thumbnail
        readonly property bool loading: avatar.length === 0 && thumbnailLoading
        readonly property bool animated: picture.endsWith(".tgs")
        readonly property bool still: picture.length > 0 && !animated
        // The strip's current tab while the strip itself has the keyboard,
        // not the GIF or explore tab beside the packs.
        readonly property bool keyed: ListView.isCurrentItem && Window.activeFocusItem === ListView.view

        objectName: "stickerPackTab_" + index
        width: 44
        height: 44
        y: (ListView.view.height - height) / 2
        padding: 6
        focusPolicy: Qt.NoFocus
        PlainToolTip {
            visible: tab.hovered || tab.keyed
            delay: 300
            text: tab.name
        }
        background: Rectangle {
            radius: 8
            color: !picker.showGifs && tab.index === pickerState.selectedIndex ? Providers.theme.colors.primaryContainer
                 : tab.hovered ? Providers.theme.colors.surfaceContainerHighest : "transparent"
        }
        contentItem: Item {
            BusyIndicator {
                objectName: "stickerPackTabLoading"
                anchors.centerIn: parent
                width: 16
                height: 16
                visible: tab.loading
                running: visible
            }
            // Also where the picture cannot be drawn.
            AppText {
                objectName: "stickerPackTabLetters"
                anchors.centerIn: parent
                visible: !tab.loading && (tab.picture.length === 0 || (tab.still && tabImage.status === Image.Error)
                                          || (tab.animated && tabAnimation.status === MediaStatus.Failed))
                text: tab.name.slice(0, 2)
                role: "labelSmall"
                font.bold: true
            }
            Image {
                id: tabImage
                anchors.fill: parent
                visible: tab.still && status !== Image.Error
                source: tab.still ? tab.picture : ""
                sourceSize: Qt.size(64, 64)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
            }
            LottieView {
                id: tabAnimation
                anchors.fill: parent
                visible: tab.animated && status !== MediaStatus.Failed
                localPath: tab.animated ? decodeURIComponent(tab.picture.replace(/^file:\/\//, "")) : ""
            }
        }
        FocusRing { visible: tab.keyed; inset: 1 }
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
