import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// A voice or audio message: play and pause, the progress bar and position /
// length. The first press fetches (and decrypts) the file and starts the
// player; a finished message returns to its start, paused. Without a known
// length a sound mark stands in its place.
RowLayout {
    id: root
    objectName: "voiceMessage"

    property var message
    readonly property MpvPlayer player: playerLoader.item
    readonly property int messageDuration: root.message.duration > 0 ? root.message.duration : 0
    readonly property int duration: player && player.duration > 0 ? player.duration : messageDuration
    readonly property int position: player ? player.position : 0
    readonly property real progress: MediaTime.progress(position, duration)
    readonly property bool playing: !!player && player.playing

    function toggle() {
        if (player)
            player.paused = !player.paused
        else
            file.prepare()
    }

    spacing: 8
    width: Math.min(implicitWidth, 260)

    MediaFile {
        id: file
        mediaIsLocalFile: root.message.mediaIsLocalFile === true
        mediaUrl: root.message.mediaUrl || ""
        encryptedFile: root.message.encryptedFile || null
    }
    Loader {
        id: playerLoader
        active: file.status === MediaFile.Ready
        sourceComponent: MpvPlayer {
            source: file.path
            onFinished: {
                seek(0)
                pause()
            }
        }
    }

    ToolButton {
        objectName: "voicePlayButton"
        implicitWidth: 40
        implicitHeight: 40
        contentItem: AppIcon {
            name: root.playing ? "pause_circle_filled" : "play_circle_filled"
            size: 32
            color: Providers.theme.colors.primary
        }
        Accessible.name: root.playing ? qsTr("Pause") : qsTr("Play")
        onClicked: root.toggle()
        FocusRing {}
    }
    ColumnLayout {
        spacing: 4
        Layout.preferredWidth: 200
        Rectangle {
            objectName: "voiceProgress"
            Layout.fillWidth: true
            implicitHeight: 4
            radius: 2
            color: Qt.rgba(Providers.theme.colors.onSurface.r, Providers.theme.colors.onSurface.g, Providers.theme.colors.onSurface.b, 0.1)
            Rectangle {
                width: parent.width * root.progress
                height: parent.height
                radius: 2
                color: Providers.theme.colors.primary
            }
        }
        RowLayout {
            spacing: 4
            AppText {
                objectName: "voiceTime"
                role: "labelSmall"
                wrapMode: Text.NoWrap
                text: MediaTime.voiceTime(root.position) + (root.duration > 0 ? " / " + MediaTime.voiceTime(root.duration) : "")
            }
            AppIcon {
                objectName: "voiceUnknownLength"
                visible: root.duration <= 0
                name: "graphic_eq"
                size: 16
                color: Providers.theme.colors.onSurfaceVariant
            }
        }
    }
}
