import QtQuick
import QtQuick.Controls
import Ostrel

// One video, full window, with seek, volume and a full-window switch that
// lays the video over the whole application window. A prepared local file
// plays at once; otherwise the video is streamed (and, with its attachment
// object, decrypted) into the private folder first. Space plays and
// pauses, Left and Right seek 5 seconds, M mutes, F switches full window.
MediaViewerPage {
    id: screen
    objectName: "videoViewerScreen"

    // The route's extra: "mediaUrl", optionally "mimetype", "localFilePath"
    // and "encryptedFileInfo".
    property var extra: ({})
    property bool fullWindow: false
    readonly property bool isLoading: file.status === MediaFile.Idle || file.status === MediaFile.Preparing
    readonly property string error: file.status === MediaFile.Failed ? file.error
                                    : video.player.error.length > 0 ? qsTr("Failed to load video: %1").arg(video.player.error) : ""

    title: qsTr("Video")

    MediaFile {
        id: file
        mediaUrl: screen.extra.mediaUrl || ""
        encryptedFile: screen.extra.encryptedFileInfo || null
        localPath: screen.extra.localFilePath || ""
    }
    Component.onCompleted: {
        file.prepare()
        stage.forceActiveFocus()
    }

    // The application in the background pauses the video.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationSuspended || Qt.application.state === Qt.ApplicationHidden)
                video.player.pause()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.isLoading
        running: visible
    }
    ViewerMessage {
        visible: file.status === MediaFile.Failed
        text: screen.error
    }

    Rectangle {
        id: stage
        objectName: "videoStage"
        parent: screen.fullWindow ? Overlay.overlay : screen.contentItem
        anchors.fill: parent
        color: "black"
        // Stays while the player reports an error: its output must stay in
        // the scene for the file to be opened again.
        visible: !screen.isLoading && file.status !== MediaFile.Failed
        focus: true

        Keys.onShortcutOverride: event => event.accepted = screen.fullWindow && event.key === Qt.Key_Escape
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape && screen.fullWindow)
                screen.fullWindow = false
            else if (event.key === Qt.Key_Space)
                controls.togglePlay()
            else if (event.key === Qt.Key_Left)
                controls.seekBy(-5000)
            else if (event.key === Qt.Key_Right)
                controls.seekBy(5000)
            else if (event.key === Qt.Key_M)
                video.player.muted = !video.player.muted
            else if (event.key === Qt.Key_F)
                screen.fullWindow = !screen.fullWindow
            else
                return
            event.accepted = true
        }

        MpvVideoItem {
            id: video
            objectName: "viewerVideo"
            anchors.fill: parent
            player.source: file.path
        }
        TapHandler {
            onTapped: controls.togglePlay()
        }
        ViewerMessage {
            visible: screen.error.length > 0
            text: screen.error
        }
        VideoControls {
            id: controls
            visible: screen.error.length === 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            player: video.player
            fullWindow: screen.fullWindow
            onFullWindowToggled: {
                screen.fullWindow = !screen.fullWindow
                stage.forceActiveFocus()
            }
        }
    }
}
