import QtQuick
import QtQuick.Controls
import Ostrel

// The page of "/register".
Page {
    background: Rectangle { color: Providers.theme.colors.surface }

    AppText {
        anchors.centerIn: parent
        text: "Register - Coming Soon"
    }
}
