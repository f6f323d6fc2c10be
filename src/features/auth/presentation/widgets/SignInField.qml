import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A sign-in form field: an outlined input with a leading icon, a label that
// floats above the text, an optional trailing button, and the message of its
// check below it. `validate()` runs the check (`validator` gives the message,
// or "" when the text passes) and tells whether it passed; typing clears the
// message until the next check.
ColumnLayout {
    id: field

    property alias text: input.text
    property alias input: input
    property string label
    property string hint
    property string icon
    property alias echoMode: input.echoMode
    property alias trailing: trailingSlot.data
    property var validator: function (text) { return "" }
    property string message

    signal accepted()

    function validate() {
        message = validator(input.text)
        return message.length === 0
    }

    spacing: 4

    TextField {
        id: input

        readonly property bool floated: activeFocus || text.length > 0
        readonly property color accent: field.message.length > 0 ? Providers.theme.colors.error : Providers.theme.colors.primary

        Layout.fillWidth: true
        leftPadding: 52
        rightPadding: trailingSlot.children.length > 0 ? 52 : 16
        topPadding: 24
        bottomPadding: 8
        font.pixelSize: Math.round(16 * TextScale.factor)
        color: Providers.theme.colors.onSurface
        selectionColor: Providers.theme.colors.primaryContainer
        selectedTextColor: Providers.theme.colors.onPrimaryContainer
        placeholderText: activeFocus ? field.hint : ""
        placeholderTextColor: Providers.theme.colors.onSurfaceVariant
        onAccepted: field.accepted()
        onTextEdited: field.message = ""

        background: Rectangle {
            implicitHeight: 56
            implicitWidth: 240
            radius: 12
            color: Providers.theme.colors.surfaceContainerHighest
            border.width: input.activeFocus ? 2 : 1
            border.color: field.message.length > 0 ? Providers.theme.colors.error
                        : input.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.outline

            AppIcon {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: field.icon
                size: 22
                color: input.activeFocus ? input.accent : Providers.theme.colors.onSurfaceVariant
            }
            AppText {
                x: 52
                y: input.floated ? 6 : (parent.height - height) / 2
                role: input.floated ? "bodySmall" : "bodyLarge"
                text: field.label
                wrapMode: Text.NoWrap
                color: input.activeFocus || field.message.length > 0 ? input.accent : Providers.theme.colors.onSurfaceVariant
                Behavior on y { NumberAnimation { duration: 120 } }
            }
        }

        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    AppText {
        objectName: "fieldMessage"
        visible: field.message.length > 0
        Layout.leftMargin: 16
        Layout.fillWidth: true
        role: "bodySmall"
        color: Providers.theme.colors.error
        text: field.message
    }
}
