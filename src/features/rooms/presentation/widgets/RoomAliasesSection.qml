import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The room's aliases: the canonical one, then the alternative ones, each
// removable when the account may change them, and "Add alias"; in line
// with the headings of the sheet's other sections.
ColumnLayout {
    id: section
    objectName: "aliasesSection"

    required property RoomInfo info

    signal addAsked()
    signal removeAsked(string alias)

    // How far in from the sheet's edge its section headings begin.
    property real inset: 16

    spacing: 4

    Rectangle { color: Providers.theme.colors.outlineVariant; implicitHeight: 1; Layout.fillWidth: true }
    AppText { objectName: "aliasesHeading"; text: qsTr("Aliases"); role: "titleMedium"; Layout.topMargin: 8; Layout.leftMargin: section.inset }

    RowLayout {
        visible: section.info.canonicalAlias.length > 0
        spacing: 12
        Layout.leftMargin: section.inset
        AppIcon { name: "tag"; size: 20; color: Providers.theme.colors.primary }
        ColumnLayout {
            spacing: 0
            AppText { objectName: "canonicalAlias"; text: section.info.canonicalAlias }
            AppText { text: qsTr("Canonical alias"); role: "bodySmall"; color: Providers.theme.colors.onSurfaceVariant }
        }
    }
    Repeater {
        model: section.info.altAliases
        delegate: RowLayout {
            required property string modelData
            objectName: "altAlias_" + modelData
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: section.inset
            AppIcon { name: "tag"; size: 20; color: Providers.theme.colors.onSurfaceVariant }
            AppText { text: modelData; elide: Text.ElideRight; Layout.fillWidth: true }
            RoomInfoIconButton {
                objectName: "removeAliasButton"
                visible: section.info.canSetAliases
                iconName: "delete"
                tip: qsTr("Remove alias")
                iconColor: Providers.theme.colors.error
                onClicked: section.removeAsked(modelData)
            }
        }
    }
    AppText {
        visible: section.info.canonicalAlias.length === 0 && section.info.altAliases.length === 0
        text: qsTr("No aliases set")
        color: Providers.theme.colors.onSurfaceVariant
        Layout.leftMargin: section.inset
    }
    TextButton {
        objectName: "addAliasButton"
        visible: section.info.canSetAliases
        text: "+ " + qsTr("Add alias")
        // Its label, past the button's own padding, in line with the rest.
        Layout.leftMargin: section.inset - leftPadding
        onClicked: section.addAsked()
    }
}
