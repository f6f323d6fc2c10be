import QtQuick
import Ostrel

// One toast, as ToastOverlay.showToast places it: a pill in the inverse-
// surface colours, centred 100 px above the bottom of its parent. It fades in
// over 200 ms, starts fading out 1500 ms after it appeared, and emits
// `dismissed` when it has faded out. It takes no pointer input.
Rectangle {
    id: toast

    property alias message: label.text
    property alias icon: glyph.name

    signal dismissed()

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 100
    width: content.implicitWidth + 32
    height: content.implicitHeight + 20
    radius: 20
    color: Providers.theme.colors.inverseSurface
    opacity: 0
    enabled: false

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        AppIcon {
            id: glyph
            size: 16
            color: Providers.theme.colors.onInverseSurface
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            textFormat: Text.PlainText
            id: label
            color: Providers.theme.colors.onInverseSurface
            font.pixelSize: Math.round(13 * TextScale.factor)
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    // Ease-out on the way in; the same curve run backwards on the way out.
    NumberAnimation on opacity {
        id: fadeIn
        to: 1
        duration: 200
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
    }
    NumberAnimation {
        id: fadeOut
        target: toast
        property: "opacity"
        to: 0
        duration: 200
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0, 1, 1, 1, 1]
        onFinished: toast.dismissed()
    }
    Timer {
        interval: 1500
        running: true
        onTriggered: {
            fadeIn.stop()
            fadeOut.start()
        }
    }
}
