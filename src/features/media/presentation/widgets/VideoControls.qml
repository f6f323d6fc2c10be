import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// The player's controls over the bottom of a video: play and pause, a seek
// bar, position and duration, volume, and the full-window switch.
Rectangle {
    id: controls
    objectName: "videoControls"

    property MpvPlayer player
    property bool showVolume: true
    property bool showFullWindow: true
    property bool fullWindow: false
    signal fullWindowToggled()

    implicitHeight: 48
    color: Qt.rgba(0, 0, 0, 0.54)

    function togglePlay() { controls.player.paused = !controls.player.paused }
    function seekBy(milliseconds) {
        controls.player.seek(Math.max(0, Math.min(controls.player.duration, controls.player.position + milliseconds)))
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        spacing: 4

        ToolButton {
            objectName: "playPauseButton"
            contentItem: AppIcon { name: controls.player.playing ? "pause" : "play_arrow"; color: "white" }
            Accessible.name: controls.player.playing ? qsTr("Pause") : qsTr("Play")
            onClicked: controls.togglePlay()
            FocusRing {}
        }
        Slider {
            id: seekBar
            objectName: "seekBar"
            from: 0
            to: Math.max(1, controls.player.duration)
            Binding on value {
                when: !seekBar.pressed
                value: controls.player.position
            }
            Layout.fillWidth: true
            Accessible.name: qsTr("Position")
            onMoved: controls.player.seek(value)
        }
        AppText {
            objectName: "videoTime"
            role: "labelSmall"
            color: "white"
            wrapMode: Text.NoWrap
            text: MediaTime.videoTime(controls.player.position) + " / " + MediaTime.videoTime(controls.player.duration)
        }
        ToolButton {
            objectName: "muteButton"
            visible: controls.showVolume
            contentItem: AppIcon { name: controls.player.muted || controls.player.volume === 0 ? "volume_off" : "volume_up"; color: "white" }
            Accessible.name: controls.player.muted ? qsTr("Unmute") : qsTr("Mute")
            onClicked: controls.player.muted = !controls.player.muted
            FocusRing {}
        }
        Slider {
            objectName: "volumeSlider"
            visible: controls.showVolume && controls.width > 360
            from: 0
            to: 100
            value: controls.player.volume
            Layout.preferredWidth: 96
            Accessible.name: qsTr("Volume")
            onMoved: controls.player.volume = Math.round(value)
        }
        ToolButton {
            objectName: "fullWindowButton"
            visible: controls.showFullWindow
            contentItem: AppIcon { name: controls.fullWindow ? "fullscreen_exit" : "fullscreen"; color: "white" }
            Accessible.name: controls.fullWindow ? qsTr("Leave full window") : qsTr("Full window")
            onClicked: controls.fullWindowToggled()
            FocusRing {}
        }
    }
}
