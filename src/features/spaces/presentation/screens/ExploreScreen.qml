import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The public room directory of the current Matrix account's homeserver:
// search, "Load more", and joining a room. The list is kept for the whole
// run; the search field starts empty each time the screen opens. A space's
// row opens its hierarchy in place of the directory; the back arrow or
// Escape then returns to the directory as it was left.
Page {
    id: screen
    objectName: "exploreScreen"

    readonly property PublicDirectoryNotifier directory: Providers.publicDirectory
    readonly property int roomCount: rooms.count
    property string hierarchySpaceId
    property string hierarchySpaceName
    readonly property bool inHierarchy: hierarchySpaceId.length > 0

    function openSpace(roomId, name) {
        hierarchySpaceId = roomId
        hierarchySpaceName = name
    }

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        objectName: "exploreBar"
        title: !screen.inHierarchy ? qsTr("Explore") : screen.hierarchySpaceName.length > 0 ? screen.hierarchySpaceName : qsTr("Space")
        leading: Row {
            BackButton { visible: Providers.router.canGoBack && !screen.inHierarchy }
            ToolButton {
                objectName: "hierarchyBackButton"
                visible: screen.inHierarchy
                contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
                Accessible.name: qsTr("Back")
                onClicked: screen.openSpace("", "")
                FocusRing {}
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.inHierarchy
        sourceComponent: ExploreHierarchyView {
            spaceId: screen.hierarchySpaceId
            onOpenSpace: (roomId, name) => screen.openSpace(roomId, name)
            onBackRequested: screen.openSpace("", "")
        }
    }

    Connections {
        target: screen.directory
        function onSnackBarRequested(message) { snackBar.show(message) }
    }

    ColumnLayout {
        anchors.fill: parent
        visible: !screen.inHierarchy
        spacing: 0

        TextField {
            id: searchField
            objectName: "exploreSearchField"
            placeholderText: qsTr("Search public rooms...")
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            leftPadding: 48
            rightPadding: 48
            color: Providers.theme.colors.onSurface
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            onAccepted: screen.directory.search(text)
            background: Rectangle {
                implicitHeight: 52
                radius: 28
                color: "transparent"
                border.width: searchField.activeFocus ? 2 : 1
                border.color: searchField.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.outline
            }
            AppIcon {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 20
                color: Providers.theme.colors.onSurfaceVariant
            }
            ToolButton {
                objectName: "exploreClear"
                visible: searchField.text.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                contentItem: AppIcon { name: "clear"; size: 20; color: Providers.theme.colors.onSurfaceVariant }
                Accessible.name: qsTr("Clear")
                onClicked: {
                    searchField.text = ""
                    screen.directory.search("")
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: screen.directory.loading && rooms.count === 0
                running: visible
            }
            ColumnLayout {
                objectName: "exploreError"
                anchors.centerIn: parent
                width: parent.width - 64
                visible: !screen.directory.loading && screen.directory.error.length > 0 && rooms.count === 0
                spacing: 16
                AppIcon { name: "error_outline"; size: 48; color: Providers.theme.colors.error; Layout.alignment: Qt.AlignHCenter }
                AppText {
                    text: qsTr("Failed to load: ") + screen.directory.error
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                BusyButton {
                    objectName: "exploreRetry"
                    text: qsTr("Retry")
                    Layout.alignment: Qt.AlignHCenter
                    onClicked: screen.directory.reload()
                }
            }
            AppText {
                objectName: "exploreEmpty"
                anchors.centerIn: parent
                visible: !screen.directory.loading && screen.directory.error.length === 0 && rooms.count === 0
                text: screen.directory.searchQuery.length > 0 ? qsTr("No rooms match your search.") : qsTr("No public rooms found.")
                color: Providers.theme.colors.outline
            }

            ListView {
                id: rooms
                objectName: "publicRoomList"
                anchors.fill: parent
                clip: true
                model: screen.directory.rooms
                visible: count > 0
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                delegate: ListTile {
                    id: tile
                    required property string roomId
                    required property string name
                    required property string topic
                    required property string avatarUrl
                    required property var memberCount
                    required property bool isSpace
                    required property bool isJoined

                    objectName: "publicRoom_" + roomId
                    width: ListView.view.width
                    onClicked: if (isSpace) screen.openSpace(roomId, name)
                    title: name
                    titleIcon: isSpace ? "workspaces" : ""
                    subtitle: memberCount + " " + (memberCount === 1 ? qsTr("member") : qsTr("members"))
                              + (topic.length > 0 ? "  ·  " + topic : "")
                    leading: AvatarWidget { url: tile.avatarUrl; name: tile.name; size: 40 }
                    trailing: Item {
                        implicitWidth: isJoined ? 24 : joinButton.implicitWidth
                        implicitHeight: 40
                        AppIcon {
                            anchors.centerIn: parent
                            visible: tile.isJoined
                            name: "check_circle"
                            size: 20
                            color: Providers.theme.colors.primary
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: !tile.isJoined && tile.isSpace
                            name: "chevron_right"
                            color: Providers.theme.colors.outline
                        }
                        TextButton {
                            id: joinButton
                            objectName: "joinPublicRoom"
                            anchors.centerIn: parent
                            visible: !tile.isJoined && !tile.isSpace
                            text: qsTr("Join")
                            onClicked: screen.directory.join(tile.roomId, tile.name)
                        }
                    }
                }

                footer: Item {
                    width: ListView.view.width
                    height: screen.directory.hasMore ? 72 : 0
                    visible: screen.directory.hasMore
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: screen.directory.loading
                        running: visible
                    }
                    Button {
                        font.capitalization: Font.MixedCase
                        objectName: "loadMoreButton"
                        anchors.centerIn: parent
                        visible: !screen.directory.loading
                        text: qsTr("Load more")
                        flat: true
                        onClicked: screen.directory.loadMore()
                    }
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        parent: Overlay.overlay
    }
}
