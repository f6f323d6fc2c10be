import QtQuick
import QtQuick.Controls
import Ostrel

// A floating snack bar: a short message in the inverse-surface colours above
// the bottom edge of its parent, which hides itself after a few seconds.
// Place one per window and call show(message).
Popup {
    id: snackBar

    property int timeout: 4000
    property alias message: label.text
    // How long the message shown last stays: `timeout` unless show() was
    // given its own time.
    property int duration: timeout

    function show(text, milliseconds) {
        label.text = text
        duration = milliseconds === undefined ? timeout : milliseconds
        open()
        hideTimer.restart()
    }

    x: (parent.width - width) / 2
    // By the implicit height: placing the popup gives it that height, and a
    // place that read the height itself would be asked again while it is
    // set (a narrower window wraps the message onto more lines).
    y: parent.height - implicitHeight - 24
    width: Math.min(parent.width - 32, 560)
    padding: 16
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose

    background: Rectangle {
        radius: 4
        color: Providers.theme.colors.inverseSurface
    }
    contentItem: AppText {
        id: label
        role: "bodyMedium"
        color: Providers.theme.colors.onInverseSurface
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    Timer {
        id: hideTimer
        interval: snackBar.duration
        onTriggered: snackBar.close()
    }
}
