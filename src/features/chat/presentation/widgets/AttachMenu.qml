import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Ostrel

// The composer's attach sheet: "Photo" picks an image file, "File" any file;
// each row is offered only when the room can take that kind. The chosen
// file goes to `picked`.
Item {
    id: menu

    property bool offerPhoto: true
    property bool offerFile: true

    signal picked(url file, bool asImage)

    function open() {
        sheet.open()
    }

    AdaptivePopup {
        id: sheet
        objectName: "attachMenu"
        forceSheet: true

        Item {
            implicitHeight: rows.implicitHeight + 8

            Column {
                id: rows
                width: parent.width

                ListTile {
                    objectName: "attachPhoto"
                    visible: menu.offerPhoto
                    width: parent.width
                    title: qsTr("Photo")
                    leading: AppIcon { name: "photo"; color: Providers.theme.colors.onSurfaceVariant }
                    onClicked: {
                        sheet.close()
                        imageDialog.open()
                    }
                }
                ListTile {
                    objectName: "attachFile"
                    visible: menu.offerFile
                    width: parent.width
                    title: qsTr("File")
                    leading: AppIcon { name: "attach_file"; color: Providers.theme.colors.onSurfaceVariant }
                    onClicked: {
                        sheet.close()
                        fileDialog.open()
                    }
                }
            }
        }
    }

    FileDialog {
        id: imageDialog
        objectName: "attachImageDialog"
        title: qsTr("Photo")
        currentFolder: StartFolders.pictures()
        nameFilters: [qsTr("Images") + " (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"]
        onAccepted: menu.picked(selectedFile, true)
    }

    FileDialog {
        id: fileDialog
        objectName: "attachFileDialog"
        title: qsTr("File")
        currentFolder: StartFolders.home()
        onAccepted: menu.picked(selectedFile, false)
    }
}
