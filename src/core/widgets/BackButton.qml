import QtQuick
import QtQuick.Controls
import Ostrel

// The back arrow of a title bar: shown while the router can go back, and
// going back as Escape and Alt+Left do.
ToolButton {
    id: button
    objectName: "backButton"

    visible: Providers.router.canGoBack
    contentItem: AppIcon { name: "arrow_back"; color: Providers.theme.colors.onSurface }
    onClicked: Providers.router.back()

    FocusRing {}
    SideToolTip { text: qsTr("Back"); side: "below" }
}
