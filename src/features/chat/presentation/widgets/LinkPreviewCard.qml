import QtQuick
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ostrel

// The preview card of the first web address of a message, under its text:
// the page's picture, site name, title and description, at most 400 px wide.
// Nothing is drawn while the page loads or when it gives no preview. A tap
// opens the address outside the program.
Item {
    id: card

    property string url
    property real maxWidth: 400
    readonly property LinkPreview preview: url !== "" ? Providers.linkPreviews.preview(url) : null
    readonly property bool shown: !!preview && preview.ready && preview.hasPreview

    objectName: "linkPreviewCard"
    visible: shown
    implicitWidth: shown ? Math.min(400, maxWidth) : 0
    implicitHeight: shown ? frame.height : 0

    Rectangle {
        id: frame
        width: card.width
        height: column.implicitHeight
        radius: 8
        color: Providers.theme.colors.surfaceContainerHighest
        border.width: 0.5
        border.color: Providers.theme.colors.outlineVariant
        layer.enabled: picture.visible
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: frame.width; height: frame.height; radius: 8 }
        }

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 0

            Image {
                id: picture
                objectName: "linkPreviewPicture"
                visible: status === Image.Ready
                source: card.shown ? card.preview.pictureSource : ""
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                sourceSize.width: 800
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? 120 : 0
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Layout.margins: 10

                AppText {
                    visible: text !== ""
                    role: "labelSmall"
                    color: Providers.theme.colors.onSurfaceVariant
                    text: card.shown ? card.preview.siteName : ""
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                    Layout.fillWidth: true
                }
                AppText {
                    objectName: "linkPreviewTitle"
                    visible: text !== ""
                    role: "bodyMedium"
                    font.bold: true
                    text: card.shown ? card.preview.title : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                AppText {
                    visible: text !== ""
                    role: "bodySmall"
                    color: Providers.theme.colors.onSurfaceVariant
                    text: card.shown ? card.preview.description : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
        }
    }

    TapHandler {
        onTapped: LinkOpener.open(card.url)
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
}
