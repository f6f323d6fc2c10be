import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// "/bookmarks": the saved messages of every account, newest saved first,
// following the table. A row opens its conversation; a swipe removes it, a
// long press asks first.
Page {
    id: screen

    readonly property BookmarkListModel bookmarks: Providers.bookmarks

    background: Rectangle { color: Providers.theme.colors.surface }
    header: AppBar {
        title: qsTr("Saved Messages")
        leading: BackButton {}
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: running
        running: !screen.bookmarks.loaded && screen.bookmarks.error.length === 0
    }

    AppText {
        objectName: "bookmarksError"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 32)
        visible: screen.bookmarks.error.length > 0
        text: qsTr("Error: ") + screen.bookmarks.error
        horizontalAlignment: Text.AlignHCenter
    }

    EmptyStateWidget {
        objectName: "bookmarksEmpty"
        anchors.fill: parent
        visible: screen.bookmarks.loaded && screen.bookmarks.error.length === 0 && list.count === 0
        icon: "bookmark_border"
        title: qsTr("No saved messages")
        subtitle: qsTr("Long-press a message to bookmark it")
    }

    ListView {
        id: list
        objectName: "bookmarkList"
        anchors.fill: parent
        visible: screen.bookmarks.error.length === 0 && count > 0
        clip: true
        model: screen.bookmarks
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: -1
        onActiveFocusChanged: {
            if (activeFocus && currentIndex < 0 && count > 0)
                currentIndex = 0
        }
        Keys.onReturnPressed: if (currentItem) currentItem.clicked()
        Keys.onEnterPressed: if (currentItem) currentItem.clicked()
        Keys.onDeletePressed: if (currentItem) currentItem.removeRequested()

        delegate: BookmarkTile {
            objectName: "bookmark_" + eventId
            width: ListView.view.width
            focusPolicy: Qt.NoFocus
            highlighted: ListView.isCurrentItem && ListView.view.activeFocus
            onClicked: Providers.router.go(Providers.router.roomLocation(roomId))
            onRemoveRequested: {
                removeDialog.eventId = eventId
                removeDialog.open()
            }
        }
    }

    AccountDialog {
        id: removeDialog
        objectName: "removeBookmarkDialog"

        property string eventId

        title: qsTr("Remove bookmark")
        confirmText: qsTr("Remove")
        onConfirmed: Providers.bookmarksNotifier.remove(removeDialog.eventId)

        AppText {
            text: qsTr("Remove this message from saved messages?")
            color: Providers.theme.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
    }
}
