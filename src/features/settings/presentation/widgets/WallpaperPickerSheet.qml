import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Ostrel

// The wallpaper of one scope ("global", "room:<id>", "space:<id>") in a
// bottom sheet: without one, "Choose image"; with one, its preview, the
// opacity and blur sliders, "Change image" and "Remove". Every change shows
// at once and the sheet stays open; a file that cannot be a wallpaper is
// told in the sheet.
AdaptivePopup {
    id: sheet
    objectName: "wallpaperPickerSheet"

    property alias scope: editor.scope
    property string error

    forceSheet: true
    onAboutToShow: error = ""

    ColumnLayout {
        spacing: 12

        AppText {
            objectName: "wallpaperSheetTitle"
            role: "titleMedium"
            text: editor.title
            font.weight: Font.Bold
            Layout.topMargin: sheet.asDialog ? 24 : 0
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }

        Item {
            id: preview
            objectName: "wallpaperPreview"
            visible: editor.hasWallpaper
            implicitHeight: 120
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle { width: preview.width; height: preview.height; radius: 8 }
            }

            WallpaperImage {
                anchors.fill: parent
                source: editor.source
                pictureOpacity: editor.opacity
                blur: editor.blur
            }
        }

        SettingSlider {
            objectName: "wallpaperOpacity"
            visible: editor.hasWallpaper
            label: qsTr("Opacity")
            from: 0.05
            to: 1.0
            stepSize: 0.05
            value: editor.opacity
            valueText: Math.round(editor.opacity * 100) + "%"
            onMoved: value => editor.setOpacity(value)
        }
        SettingSlider {
            objectName: "wallpaperBlur"
            visible: editor.hasWallpaper
            label: qsTr("Blur")
            from: 0
            to: 20
            stepSize: 1
            value: editor.blur
            valueText: Math.round(editor.blur).toString()
            onMoved: value => editor.setBlur(value)
        }

        RowLayout {
            visible: editor.hasWallpaper
            spacing: 8
            Layout.alignment: Qt.AlignHCenter

            IconTextButton {
                objectName: "wallpaperChange"
                iconName: "image"
                text: qsTr("Change image")
                enabled: !editor.busy
                onClicked: imageDialog.open()
            }
            IconTextButton {
                objectName: "wallpaperRemove"
                iconName: "close"
                text: qsTr("Remove")
                enabled: !editor.busy
                onClicked: editor.remove()
            }
        }
        IconTextButton {
            objectName: "wallpaperChoose"
            visible: !editor.hasWallpaper
            iconName: "image"
            text: qsTr("Choose image")
            enabled: !editor.busy
            onClicked: imageDialog.open()
            Layout.alignment: Qt.AlignHCenter
        }
        BusyIndicator {
            visible: editor.busy
            running: visible
            implicitWidth: 24
            implicitHeight: 24
            Layout.alignment: Qt.AlignHCenter
        }
        AppText {
            objectName: "wallpaperError"
            visible: sheet.error !== ""
            text: sheet.error
            color: Providers.theme.colors.error
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
        }
        Item { implicitHeight: 8 }
    }

    // The picker's state and its file dialog, outside the laid-out body.
    Item {
        visible: false

        WallpaperScopeEditor {
            id: editor
            onFailed: message => sheet.error = message
            onChanged: sheet.error = ""
        }

        FileDialog {
            id: imageDialog
            objectName: "wallpaperFileDialog"
            title: qsTr("Choose image")
            currentFolder: StartFolders.pictures()
            nameFilters: [qsTr("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"), qsTr("All files (*)")]
            onAccepted: editor.choose(selectedFile)
        }
    }

    // A labelled slider (label column 80 wide) with its value at the end.
    component SettingSlider: RowLayout {
        id: row

        property string label
        property alias from: slider.from
        property alias to: slider.to
        // What an arrow key moves it by; dragging stays continuous.
        property alias stepSize: slider.stepSize
        property alias value: slider.value
        property string valueText

        signal moved(real value)

        spacing: 8
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24

        AppText {
            text: row.label
            Layout.preferredWidth: 80
        }
        Slider {
            id: slider
            objectName: row.objectName + "Slider"
            live: true
            snapMode: Slider.NoSnap
            Material.accent: Providers.theme.colors.primary
            onMoved: row.moved(value)
            Layout.fillWidth: true
        }
        AppText {
            text: row.valueText
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 40
        }
    }

    // An outlined button with a leading icon.
    component IconTextButton: Button {
        id: button

        property string iconName

        flat: true
        leftPadding: 16
        rightPadding: 20
        font.capitalization: Font.MixedCase
        font.weight: Font.Medium
        contentItem: Row {
            spacing: 8
            opacity: button.enabled ? 1.0 : 0.38
            AppIcon {
                name: button.iconName
                size: 18
                color: Providers.theme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                textFormat: Text.PlainText
                text: button.text
                font: button.font
                color: Providers.theme.colors.primary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            implicitHeight: 40
            radius: height / 2
            color: button.down || button.hovered ? Qt.rgba(Providers.theme.colors.primary.r, Providers.theme.colors.primary.g,
                                                           Providers.theme.colors.primary.b, button.down ? 0.16 : 0.08)
                                                 : "transparent"
            border.width: 1
            border.color: Providers.theme.colors.outline
        }
        FocusRing {}
    }
}
