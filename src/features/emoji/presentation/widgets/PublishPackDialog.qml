import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// Publishes one of the local emoji packs into a Matrix room: choose a pack,
// see how many of its emoji are ready (those with a Matrix content address)
// and publish them. Always a dialog. Success closes it with a toast; a
// failure leaves it open for another try.
AdaptivePopup {
    id: dialog
    objectName: "publishPackDialog"

    property string roomId

    signal failed(string message)

    forceDialog: true
    dialogWidth: 368
    onOpened: packList.forceActiveFocus()
    closePolicy: publisher.publishing ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside

    PublishPack {
        id: publisher
        roomId: dialog.roomId
        onPublished: message => {
            ToastOverlay.showToast(dialog.parent, message, "check_circle")
            dialog.close()
        }
        onFailed: message => dialog.failed(message)
    }

    ColumnLayout {
        spacing: 12

        AppText {
            text: qsTr("Publish emoji pack to room")
            role: "titleLarge"
            wrapMode: Text.Wrap
            Layout.fillWidth: true
            Layout.margins: 24
            Layout.bottomMargin: 0
        }

        Item {
            implicitHeight: Math.max(48, Math.min(packList.contentHeight, 300))
            Layout.fillWidth: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: publisher.packsStatus === "loading"
                running: visible
            }
            AppText {
                anchors.centerIn: parent
                width: parent.width - 48
                visible: publisher.packsStatus !== "loading" && packList.count === 0
                text: publisher.packsStatus === "error" ? qsTr("Failed to load packs: ") + publisher.packsError : qsTr("No emoji packs available")
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            ListView {
                id: packList
                objectName: "publishPackList"
                anchors.fill: parent
                clip: true
                model: publisher.packs
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                keyNavigationEnabled: true
                activeFocusOnTab: true

                delegate: ListTile {
                    id: packRow

                    required property var packId
                    required property string name
                    required property string source
                    required property string thumbnail

                    objectName: "publishPack_" + name
                    width: ListView.view.width
                    leftPadding: 24
                    title: name
                    subtitle: source
                    highlighted: packId === publisher.selectedPackId
                    onClicked: publisher.select(packId)
                    leading: Item {
                        implicitWidth: 32
                        implicitHeight: 32
                        Image {
                            anchors.fill: parent
                            visible: packRow.thumbnail.length > 0
                            source: packRow.thumbnail
                            sourceSize: Qt.size(64, 64)
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }
                        AppIcon {
                            anchors.centerIn: parent
                            visible: packRow.thumbnail.length === 0
                            name: "emoji_emotions"
                            color: Providers.theme.colors.onSurfaceVariant
                        }
                    }
                    background: Rectangle {
                        color: packRow.highlighted ? Providers.theme.colors.secondaryContainer
                             : packRow.hovered ? Providers.theme.colors.surfaceContainerHighest : "transparent"
                    }
                }
            }
        }

        ColumnLayout {
            objectName: "publishPackPreview"
            visible: publisher.selectedPackId >= 0
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24

            BusyIndicator {
                visible: publisher.previewLoading
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            AppText {
                objectName: "publishPackReady"
                visible: !publisher.previewLoading
                text: publisher.emojiCount === 0 ? qsTr("No emoji in this pack")
                      : publisher.readyCount + qsTr(" of ") + publisher.emojiCount + qsTr(" emoji ready to publish")
                role: "bodyMedium"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Flickable {
                visible: !publisher.previewLoading && publisher.emojiCount > 0
                implicitHeight: 36
                contentWidth: images.width
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Layout.fillWidth: true
                Row {
                    id: images
                    spacing: 4
                    Repeater {
                        model: publisher.preview
                        delegate: Item {
                            required property var modelData
                            width: 32
                            height: 36
                            Image {
                                anchors.centerIn: parent
                                width: 32
                                height: 32
                                visible: !modelData.animated && modelData.url.length > 0
                                source: modelData.animated ? "" : modelData.url
                                sourceSize: Qt.size(64, 64)
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                            }
                            AppIcon {
                                anchors.centerIn: parent
                                visible: modelData.animated && modelData.url.length > 0
                                name: "animation"
                                color: Providers.theme.colors.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            spacing: 8
            Layout.alignment: Qt.AlignRight
            Layout.margins: 16
            Layout.topMargin: 0

            TextButton {
                objectName: "publishPackCancel"
                text: qsTr("Cancel")
                enabled: !publisher.publishing
                onClicked: dialog.close()
            }
            TextButton {
                id: publishButton
                objectName: "publishPackButton"
                visible: publisher.selectedPackId >= 0
                enabled: !publisher.publishing && publisher.selectionListed
                text: publisher.publishing ? "" : qsTr("Publish")
                onClicked: publisher.publish()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: publisher.publishing
                    running: visible
                }
            }
        }
    }
}
