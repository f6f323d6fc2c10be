import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The vertical rail of the user's spaces in stored order, "Create Space"
// below them and, when `showNavButtons` is set, "Search", "Explore" and
// "Settings". A tap selects a space; a secondary click, or holding an icon
// still, opens its menu; holding it and then moving reorders it (Ctrl+Up and Ctrl+Down
// do the same for the focused icon). Rooms dragged from the room list drop
// onto manual spaces. Tab and Shift+Tab walk the spaces one by one, as Up
// and Down do, and leave the list past its ends.
Rectangle {
    id: rail
    objectName: "spaceRail"

    property real railWidth: 60
    property bool showNavButtons: true
    // The menu and dialogs, kept by the shell so that they stay open when
    // the layout (and with it this rail) changes.
    property SpaceDialogs dialogs

    implicitWidth: railWidth
    Layout.preferredWidth: railWidth
    color: Providers.theme.colors.surfaceContainerLow

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 0

        ListView {
            id: spaces
            objectName: "spaceList"

            // Rows are the icon and its margins.
            readonly property real rowHeight: 48

            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            topMargin: 4
            bottomMargin: 4
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: SpaceRailModel { source: Providers.spaceRail }

            // The place (counted before the removal) that a dragged icon whose
            // centre is at `y` in the list's content lands on.
            function dropPlace(y) {
                return Math.max(0, Math.min(count, Math.round(y / rowHeight)))
            }

            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            // Shift+Tab arrives as Backtab, or as Tab with Shift held.
            function tabTo(event, backwards) {
                const next = currentIndex + (backwards ? -1 : 1)
                event.accepted = next >= 0 && next < count
                if (event.accepted)
                    currentIndex = next
            }
            Keys.onTabPressed: event => tabTo(event, event.modifiers & Qt.ShiftModifier)
            Keys.onBacktabPressed: event => tabTo(event, true)
            Keys.onReturnPressed: if (currentItem) Providers.spaceActions.select(currentItem.spaceId)
            Keys.onSpacePressed: if (currentItem) Providers.spaceActions.select(currentItem.spaceId)
            Keys.onUpPressed: event => {
                if ((event.modifiers & Qt.ControlModifier) && currentIndex > 0) {
                    Providers.spaceActions.reorder(currentIndex, currentIndex - 1)
                    currentIndex -= 1
                } else {
                    event.accepted = false
                }
            }
            Keys.onDownPressed: event => {
                if ((event.modifiers & Qt.ControlModifier) && currentIndex >= 0 && currentIndex < count - 1) {
                    Providers.spaceActions.reorder(currentIndex, currentIndex + 2)
                    currentIndex += 1
                } else {
                    event.accepted = false
                }
            }
            Keys.onMenuPressed: if (currentItem) rail.dialogs.openMenu(currentItem, currentItem.mapToItem(null, currentItem.width / 2, currentItem.height / 2))

            delegate: Item {
                id: entry

                required property int index
                required property var spaceId
                required property string name
                required property string label
                required property string emoji
                required property url picture
                required property bool hasPicture
                required property bool isManual
                required property bool isMatrixSpace
                required property bool selected
                required property int unreadCount
                required property string badgeText

                objectName: "space_" + name
                width: ListView.view.width
                height: spaces.rowHeight

                SpaceIcon {
                    id: icon
                    x: (entry.width - width) / 2
                    y: 2
                    z: pointer.dragging ? 10 : 0
                    scale: pointer.dragging ? 1.05 : 1
                    Behavior on scale { NumberAnimation { duration: 200 } }
                    spaceId: entry.spaceId
                    name: entry.name
                    label: entry.label
                    emoji: entry.emoji
                    picture: entry.picture
                    selected: entry.selected
                    isManual: entry.isManual
                    unreadCount: entry.unreadCount
                    badgeText: entry.badgeText
                    onRoomDropped: roomId => {
                        const text = Providers.spaceActions.dropRoom(entry.spaceId, roomId)
                        if (text !== "")
                            rail.dialogs.showSnack(text)
                    }

                    MouseArea {
                        id: pointer

                        // Set by a 500 ms hold: moving now reorders,
                        // releasing still opens the menu.
                        property bool held: false
                        // Held and then moved a few pixels: the icon
                        // follows the pointer up and down.
                        property bool dragging: false
                        property real pressedSceneY

                        anchors.fill: parent
                        hoverEnabled: true
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        pressAndHoldInterval: 500
                        preventStealing: held

                        onPressed: mouse => {
                            held = false
                            dragging = false
                            pressedSceneY = mapToItem(null, mouse.x, mouse.y).y
                        }
                        onPressAndHold: mouse => held = mouse.button === Qt.LeftButton
                        // Moved here, not by the area's own dragging, which
                        // never starts in a press that began before the
                        // hold let the area keep the pointer.
                        onPositionChanged: mouse => {
                            if (!held)
                                return
                            const offset = mapToItem(null, mouse.x, mouse.y).y - pressedSceneY
                            if (!dragging && Math.abs(offset) <= 4)
                                return
                            dragging = true
                            icon.y = 2 + offset
                        }
                        onClicked: mouse => {
                            if (mouse.button !== Qt.LeftButton || held)
                                return
                            // The keyboard goes on from the space chosen.
                            spaces.currentIndex = entry.index
                            Providers.spaceActions.select(entry.spaceId)
                        }
                        onReleased: mouse => {
                            if (mouse.button === Qt.RightButton) {
                                rail.dialogs.openMenu(entry, icon.mapToItem(null, mouse.x, mouse.y))
                            } else if (held && dragging) {
                                const centre = entry.y + icon.y + icon.height / 2
                                icon.y = 2
                                Providers.spaceActions.reorder(entry.index, spaces.dropPlace(centre))
                            } else if (held) {
                                rail.dialogs.openMenu(entry, icon.mapToItem(null, mouse.x, mouse.y))
                            }
                            held = false
                            dragging = false
                        }
                        onCanceled: {
                            icon.y = 2
                            held = false
                            dragging = false
                        }
                    }
                    TipHold { id: tipHold; button: pointer }
                    PlainToolTip {
                        visible: tipHold.shown
                        delay: 500
                        text: entry.name
                    }
                }
                // Under the icon, so that the ring does not cross its badge.
                FocusRing {
                    visible: entry.ListView.isCurrentItem && spaces.activeFocus
                    anchors.fill: icon
                    radius: entry.selected ? 16 : 24
                    z: -1
                }
            }
        }

        RailButton {
            objectName: "createSpaceButton"
            iconName: "add"
            label: qsTr("Create Space")
            onClicked: rail.dialogs.openCreate()
        }
        RailButton {
            objectName: "railSearch"
            visible: rail.showNavButtons
            iconName: "search"
            label: qsTr("Search")
            onClicked: Providers.router.go("/search")
        }
        RailButton {
            objectName: "railExplore"
            visible: rail.showNavButtons
            iconName: "explore"
            label: qsTr("Explore")
            onClicked: Providers.router.go("/explore")
        }
        RailButton {
            objectName: "railSettings"
            visible: rail.showNavButtons
            iconName: "settings"
            label: qsTr("Settings")
            onClicked: Providers.router.go("/settings")
        }
    }

    // A button (not a bare AbstractButton), so that Return presses it as Space does.
    component RailButton: ToolButton {
        id: railButton

        property string iconName
        property string label
        readonly property bool selected: Providers.router.path === "/" + iconName

        implicitWidth: 44
        implicitHeight: 44
        padding: 0
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 2
        Layout.bottomMargin: 2
        hoverEnabled: true

        background: Rectangle {
            radius: 12
            color: railButton.pressed || railButton.selected ? Providers.theme.colors.secondaryContainer
                 : railButton.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
        }
        contentItem: AppIcon {
            name: railButton.iconName
            size: 20
            color: Providers.theme.colors.onSurfaceVariant
        }
        FocusRing {}
        SideToolTip { text: railButton.label; side: "right" }
    }
}
