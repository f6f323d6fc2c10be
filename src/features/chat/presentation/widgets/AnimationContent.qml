import QtQuick
import Ostrel

// An animation message (a Telegram GIF, kept as a video file): played at
// once, muted and looping, without controls; a GIF placeholder half the
// box's height while there is nothing to play.
Item {
    id: root
    objectName: "animationContent"

    property var message
    readonly property bool wide: Window.width > 600
    readonly property real boxWidth: wide ? 350 : 250
    readonly property real boxHeight: wide ? 300 : 250
    readonly property bool playing: file.status === MediaFile.Ready

    implicitWidth: boxWidth
    implicitHeight: playing ? boxHeight : boxHeight / 2

    // The file may come after the message is shown (a Telegram download
    // finishing later): each reference is prepared as it arrives.
    function play() {
        if (root.message.mediaUrl)
            file.prepare()
    }

    MediaFile {
        id: file
        mediaIsLocalFile: root.message.mediaIsLocalFile === true
        mediaUrl: root.message.mediaUrl || ""
        encryptedFile: root.message.encryptedFile || null
        onReferenceChanged: Qt.callLater(root.play)
    }
    Component.onCompleted: play()

    Rectangle {
        anchors.fill: parent
        radius: 8
        visible: !root.playing
        color: Providers.theme.colors.surfaceContainerHighest
        AppIcon {
            anchors.centerIn: parent
            name: "gif"
            size: 48
            color: Providers.theme.colors.outline
        }
    }
    Loader {
        anchors.fill: parent
        active: root.playing
        sourceComponent: Rectangle {
            color: "black"
            radius: 8
            MpvVideoItem {
                objectName: "animationVideo"
                anchors.fill: parent
                player.muted: true
                player.loop: true
                player.source: file.path
            }
        }
    }
}
