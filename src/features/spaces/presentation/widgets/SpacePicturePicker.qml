import QtQuick
import QtQuick.Dialogs
import Ostrel

// Chooses an image file as a space's picture; a copy of it is kept.
FileDialog {
    property var spaceId

    title: qsTr("Change picture")
    currentFolder: StartFolders.pictures()
    nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.webp)")]
    onAccepted: Providers.spaceActions.setPicture(spaceId, selectedFile)
}
