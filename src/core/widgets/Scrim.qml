import QtQuick
import Ostrel

// The dimming behind a modal dialog or sheet, in the theme's scrim colour
// (dark in both themes). Give it to every modal popup:
// `Overlay.modal: Scrim {}`.
Rectangle {
    objectName: "scrim"

    readonly property color scrim: Providers.theme.colors.scrim

    color: Qt.rgba(scrim.r, scrim.g, scrim.b, 0.32)
}
