import QtQuick
import QtQuick.Controls
import Ostrel

// A video message: its preview (thumbnail, play button, length) until a tap
// prepares the file and plays it inline with the player's controls; a tap
// on the playing video pauses it and opens the video viewer with the
// prepared file, so that an encrypted video reaches it decrypted.
Item {
    id: root
    objectName: "videoContent"

    property var message
    property ChatRoom chatRoom
    readonly property bool wide: Window.width > 600
    readonly property bool isLocal: message.mediaIsLocalFile === true
    readonly property string previewReference: message.thumbnailUrl || message.mediaUrl || ""
    readonly property bool initialised: file.status === MediaFile.Ready

    implicitWidth: wide ? 350 : 250
    implicitHeight: wide ? 300 : 200

    MediaFile {
        id: file
        mediaIsLocalFile: root.message.mediaIsLocalFile === true
        mediaUrl: root.message.mediaUrl || ""
        encryptedFile: root.message.encryptedFile || null
    }

    Rectangle {
        id: preview
        anchors.fill: parent
        radius: 8
        color: Providers.theme.colors.surfaceContainerHighest
        visible: !root.initialised

        Image {
            id: thumbnail
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            source: root.message.encryptedFile ? ""
                  : root.isLocal && root.previewReference.startsWith("/") ? "file://" + root.previewReference
                  : root.chatRoom ? root.chatRoom.mediaSource(root.previewReference, 400, 300) : ""
        }
        AppIcon {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: -56
            visible: thumbnail.status !== Image.Ready
            name: "video_file"
            size: 48
            color: Providers.theme.colors.outline
        }
        Rectangle {
            objectName: "videoPlayButton"
            anchors.centerIn: parent
            width: 56
            height: 56
            radius: 28
            color: Qt.rgba(0, 0, 0, 0.54)
            AppIcon { anchors.centerIn: parent; name: "play_arrow"; size: 36; color: "white" }
            BusyIndicator {
                anchors.fill: parent
                visible: file.status === MediaFile.Preparing
                running: visible
            }
        }
        Rectangle {
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            visible: root.message.duration > 0
            width: durationText.implicitWidth + 8
            height: durationText.implicitHeight + 4
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.54)
            AppText {
                id: durationText
                objectName: "videoDuration"
                anchors.centerIn: parent
                color: "white"
                font.pixelSize: 12
                text: MediaTime.videoTime(root.message.duration || 0)
            }
        }
        TapHandler {
            onTapped: file.prepare()
        }
    }

    Loader {
        anchors.fill: parent
        active: root.initialised
        sourceComponent: Rectangle {
            color: "black"
            MpvVideoItem {
                id: video
                objectName: "inlineVideo"
                anchors.fill: parent
                player.source: file.path
            }
            TapHandler {
                onTapped: {
                    video.player.pause()
                    Providers.router.pushNamed("videoViewer", { roomId: root.chatRoom ? root.chatRoom.roomId : "" }, {
                        mediaUrl: root.message.mediaUrl || "",
                        mimetype: root.message.mimetype || "",
                        localFilePath: file.path
                    })
                }
            }
            VideoControls {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                player: video.player
                showVolume: false
                showFullWindow: false
            }
        }
    }
}
