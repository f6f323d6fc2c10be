import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One choice of the profile menu or sheet: an icon and a label, in the error
// colour for the destructive ones. Its object name is "profileEntry_" + value.
ItemDelegate {
    id: entry

    property string value
    property string iconName
    property string label
    property string subtitle
    property bool danger: false
    property bool sheet: false

    objectName: "profileEntry_" + value
    implicitHeight: sheet ? (subtitle.length > 0 ? 64 : 56) : (subtitle.length > 0 ? 56 : 48)
    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    Layout.fillWidth: true
    Keys.onReturnPressed: entry.clicked()
    Keys.onEnterPressed: entry.clicked()

    FocusRing { inset: 2 }

    background: Rectangle {
        color: entry.down ? Providers.theme.colors.surfaceContainerHighest
             : entry.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
    }

    contentItem: RowLayout {
        spacing: 16

        AppIcon {
            name: entry.iconName
            size: 22
            color: entry.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurfaceVariant
        }
        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true

            AppText {
                role: "bodyLarge"
                text: entry.label
                color: entry.danger ? Providers.theme.colors.error : Providers.theme.colors.onSurface
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            AppText {
                visible: entry.subtitle.length > 0
                role: "bodySmall"
                text: entry.subtitle
                color: Providers.theme.colors.onSurfaceVariant
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
    }
}
