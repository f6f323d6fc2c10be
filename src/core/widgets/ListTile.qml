import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// One row of a list: optional leading item, title (after an optional small
// icon in the primary colour), subtitle and trailing item, inset 16 left and
// right.
ItemDelegate {
    id: tile

    property string title
    property string titleIcon
    // The row a list marks for the keyboard while the list has the focus.
    property bool keyboardMarked: false
    property string subtitle
    // Wrapped over as many lines as it takes instead of cut.
    property bool wholeSubtitle: false
    property alias leading: leadingSlot.data
    property alias trailing: trailingSlot.data

    leftPadding: 16
    rightPadding: 16
    topPadding: 0
    bottomPadding: 0
    implicitHeight: Math.max(subtitle.length > 0 ? 72 : 56, implicitContentHeight + 16)

    background: Rectangle {
        color: tile.down ? Providers.theme.colors.surfaceContainerHighest
             : tile.hovered ? Providers.theme.colors.surfaceContainerHigh : "transparent"
    }

    FocusRing {
        inset: 2
        visible: tile.visualFocus || tile.keyboardMarked
    }

    contentItem: RowLayout {
        spacing: 16

        Item {
            id: leadingSlot
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            RowLayout {
                spacing: 4
                Layout.fillWidth: true

                AppIcon {
                    visible: tile.titleIcon.length > 0
                    name: tile.titleIcon
                    size: 16
                    color: Providers.theme.colors.primary
                }
                AppText {
                    role: "bodyLarge"
                    text: tile.title
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                }
            }
            AppText {
                role: "bodyMedium"
                visible: tile.subtitle.length > 0
                color: Providers.theme.colors.onSurfaceVariant
                text: tile.subtitle
                elide: tile.wholeSubtitle ? Text.ElideNone : Text.ElideRight
                wrapMode: tile.wholeSubtitle ? Text.WrapAnywhere : Text.NoWrap
                Layout.fillWidth: true
            }
        }
        Item {
            id: trailingSlot
            visible: children.length > 0
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
