import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ostrel

// The root view: a spinner while the accounts are restored, the failure text
// when that failed, and the router once it succeeded, with the verification
// and share overlays above it.
ApplicationWindow {
    id: window

    readonly property var colors: Providers.theme.colors
    readonly property var initialization: Providers.appInitialization
    // The room forms and the room information sheet, for every screen.
    readonly property alias roomForms: roomForms
    // The encryption set-up of the verification screen.
    readonly property alias encryptionSetup: encryptionSetup

    title: "Ostrel"
    minimumWidth: 360
    minimumHeight: 480
    color: colors.surface

    Material.theme: Providers.theme.dark ? Material.Dark : Material.Light
    Material.primary: colors.primary
    Material.accent: colors.primary
    Material.background: colors.surface
    Material.foreground: colors.onSurface
    font.pixelSize: Math.round(14 * Providers.theme.fontScale)
    TextScale.factor: Providers.theme.fontScale

    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (window.initialization.status) {
            case AsyncState.Data: return routerComponent
            case AsyncState.Error: return failureComponent
            default: return loadingComponent
            }
        }
    }

    Component {
        id: loadingComponent
        LoadingWidget {}
    }

    Component {
        id: failureComponent
        Item {
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 560)
                spacing: 16

                AppIcon {
                    name: "error_outline"
                    size: 48
                    color: "red"
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                AppText {
                    objectName: "initializationFailure"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Initialization failed:\n" + window.initialization.error
                }
            }
        }
    }

    Component {
        id: routerComponent
        RouterView {}
    }

    RoomForms {
        id: roomForms
    }

    // Above every screen: a set-up that ends after its dialog was closed
    // shows its recovery key wherever the user is by then.
    EncryptionSetupDialog {
        id: encryptionSetup
        flow: Providers.deviceTrust.setup
        onFinished: Providers.deviceTrust.refresh()
    }

    // The wallpaper picker of one scope ("global", "room:<id>",
    // "space:<id>"), a fresh sheet each time, over any screen.
    function showWallpaperPickerSheet(scope) {
        return showSheet("../features/settings/presentation/widgets/WallpaperPickerSheet.qml", { scope: scope })
    }

    // The editor of the own status message, a fresh sheet each time; a
    // saved status is confirmed below the window's content.
    function showStatusEditor() {
        const sheet = showSheet("../features/profile/presentation/widgets/StatusEditorSheet.qml", {})
        sheet.statusSaved.connect(text => statusSavedBar.show(text.length > 0 ? qsTr("Status set: %1").arg(text) : qsTr("Status cleared")))
        return sheet
    }

    // A sheet of that file (read the first time it is asked for), destroyed
    // when it closes.
    function showSheet(file, properties) {
        const sheet = Qt.createComponent(Qt.resolvedUrl(file)).createObject(window.contentItem, properties)
        sheet.closed.connect(() => sheet.destroy())
        sheet.open()
        return sheet
    }
    SnackBar {
        id: statusSavedBar
        objectName: "statusSavedSnackBar"
        parent: Overlay.overlay
    }

    // The two overlays lie outside the scaled view: their texts keep their
    // sizes at any font scale.
    Rectangle {
        id: verificationOverlay
        objectName: "verificationOverlay"

        readonly property bool due: Providers.verification.status !== VerificationFlowStatus.Idle

        anchors.fill: parent
        TextScale.factor: 1
        // Its colour fades in and out; it stays while it fades.
        color: due ? Qt.rgba(0, 0, 0, 0.54) : Qt.rgba(0, 0, 0, 0)
        visible: due || color.a > 0
        Behavior on color { ColorAnimation { duration: 200 } }

        // The screens below take no pointer input meanwhile.
        MouseArea {
            anchors.fill: parent
            enabled: verificationOverlay.due
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: wheel => wheel.accepted = true
        }
        VerificationRequestDialog {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 440)
        }
    }

    // Content handed over to share, above everything else, once the
    // accounts are restored.
    Loader {
        objectName: "shareOverlay"
        anchors.fill: parent
        TextScale.factor: 1
        active: window.initialization.status === AsyncState.Data && Providers.share.hasContent
        source: Qt.resolvedUrl("../features/sharing/presentation/screens/ShareTargetScreen.qml")
    }

    // What became of shared content: sent, failed, or refused at hand-over.
    SnackBar {
        id: shareSnackBar
        objectName: "shareSnackBar"
        parent: Overlay.overlay
    }
    Connections {
        target: Providers.share
        function onSent(message) { shareSnackBar.show(message) }
        function onSendFailed(message) { shareSnackBar.show(message) }
        function onRefused(message) { shareSnackBar.show(message, 8000) }
    }
}
