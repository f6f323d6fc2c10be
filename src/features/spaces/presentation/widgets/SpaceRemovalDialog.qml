import QtQuick
import QtQuick.Layouts
import Ostrel

// A dialog that removes a space: it stays open, busy, until the removal has
// ended; it closes once the space is gone and shows the error when the
// removal failed, under the question, so that the user can try again or
// cancel.
AccountDialog {
    id: dialog

    property var spaceId
    property string spaceName
    property string error
    // What the dialog asks: the content a removal dialog declares.
    default property alias question: questionColumn.data

    function openFor(space) {
        spaceId = space.spaceId
        spaceName = space.name
        error = ""
        busy = false
        open()
    }
    // Starts `removal` (a call of the space actions) and waits for its end.
    function run(removal) {
        error = ""
        busy = true
        removal()
    }

    closesOnConfirm: false
    danger: true

    Connections {
        target: Providers.spaceActions
        function onSpaceDeleted(spaceId) {
            if (spaceId !== dialog.spaceId || !dialog.busy)
                return
            dialog.busy = false
            dialog.close()
        }
        function onSpaceRemovalFailed(spaceId, message) {
            if (spaceId !== dialog.spaceId || !dialog.busy)
                return
            dialog.busy = false
            dialog.error = message
        }
    }

    body: [
        ColumnLayout {
            id: questionColumn
            objectName: "spaceRemovalQuestion"
            spacing: 0
            Layout.fillWidth: true
        },
        AppText {
            objectName: "spaceRemovalError"
            visible: dialog.error !== ""
            text: dialog.error
            color: Providers.theme.colors.error
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
        }
    ]
}
