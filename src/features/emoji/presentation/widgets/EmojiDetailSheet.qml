import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A custom emoji met in a conversation: a large picture (an animated
// sticker plays), ":shortcode:", its MIME type when known, and a button
// that adds it to the user's emoji ("Already in your emoji" when a local
// emoji has the shortcode). Opened
// over the window as a bottom sheet; Escape or a tap outside closes it.
AdaptivePopup {
    id: sheet
    objectName: "emojiDetailSheet"

    required property string shortcode
    property string mxcUrl
    property string mimeType
    // The picture's address for an Image (a 256 by 256 thumbnail).
    property string previewSource
    signal failed(string message)

    forceSheet: true

    EmojiDetailState {
        id: detail
        shortcode: sheet.shortcode
        mxcUrl: sheet.mxcUrl
        mimeType: sheet.mimeType
        onAdded: message => {
            ToastOverlay.showToast(sheet.parent, message, "check_circle")
            sheet.close()
        }
        onFailed: message => sheet.failed(message)
    }

    ColumnLayout {
        width: sheet.width
        spacing: 12

        Item {
            id: previewBox
            // An animated sticker plays from its full file; any other image
            // shows as its thumbnail.
            readonly property bool animated: sheet.mimeType === "application/x-tgsticker" && sheet.mxcUrl.startsWith("mxc://")
            readonly property bool ready: animated ? animation.item !== null && animation.item.status === MediaStatus.Ready
                                                   : preview.status === Image.Ready
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            implicitWidth: 128
            implicitHeight: 128
            Image {
                id: preview
                objectName: "emojiDetailPreview"
                anchors.fill: parent
                visible: !previewBox.animated
                source: previewBox.animated ? "" : sheet.previewSource
                sourceSize: Qt.size(256, 256)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            Loader {
                id: animation
                anchors.fill: parent
                active: previewBox.animated
                sourceComponent: LottieView {
                    objectName: "emojiDetailAnimation"
                    contentAddress: sheet.mxcUrl
                }
            }
            AppIcon {
                anchors.centerIn: parent
                visible: !previewBox.ready
                name: "emoji_emotions"
                size: 64
                color: Providers.theme.colors.onSurfaceVariant
            }
        }
        AppText {
            objectName: "emojiDetailShortcode"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: sheet.width - 48
            role: "titleLarge"
            font.weight: Font.Bold
            elide: Text.ElideMiddle
            text: ":" + sheet.shortcode + ":"
        }
        AppText {
            visible: sheet.mimeType.length > 0
            Layout.alignment: Qt.AlignHCenter
            role: "bodySmall"
            color: Providers.theme.colors.onSurfaceVariant
            text: sheet.mimeType
        }
        Button {
            id: addButton
            objectName: "emojiDetailAdd"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 24
            enabled: detail.canAdd
            text: detail.alreadyHeld ? qsTr("Already in your emoji") : qsTr("Add to my emoji")
            font.capitalization: Font.MixedCase
            font.weight: Font.Medium
            onClicked: detail.add()

            contentItem: Row {
                spacing: 8
                anchors.centerIn: parent
                BusyIndicator {
                    visible: detail.adding
                    running: visible
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppIcon {
                    visible: !detail.adding
                    name: detail.alreadyHeld ? "check" : "add"
                    size: 20
                    color: addButton.enabled ? Providers.theme.colors.onPrimary : Providers.theme.colors.onSurfaceVariant
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    text: addButton.text
                    font: addButton.font
                    color: addButton.enabled ? Providers.theme.colors.onPrimary : Providers.theme.colors.onSurfaceVariant
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                implicitHeight: 44
                radius: height / 2
                color: addButton.enabled ? Providers.theme.colors.primary : Providers.theme.colors.surfaceContainerHighest
                opacity: addButton.down ? 0.85 : 1
            }
            FocusRing {}
        }
    }
}
