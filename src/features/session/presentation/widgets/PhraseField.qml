import QtQuick
import QtQuick.Controls
import Ostrel

// The recovery-phrase field: an outlined box of up to three lines with a key
// icon and a floating label, which wraps long phrases and takes pasted line
// breaks. Return submits it (Shift+Return too: a phrase has no lines); Tab
// and Shift+Tab move on rather than typing a tab.
Rectangle {
    id: field
    objectName: "phraseFieldBox"

    property alias text: area.text
    readonly property alias input: area
    signal submitted()

    function focusInput() { area.forceActiveFocus() }

    implicitHeight: Math.min(area.implicitHeight, area.topPadding + area.bottomPadding + 3 * metrics.lineSpacing) + 2
    radius: 12
    color: Providers.theme.colors.surfaceContainerHighest
    border.width: area.activeFocus ? 2 : 1
    border.color: area.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.outline

    FontMetrics { id: metrics; font: area.font }

    AppIcon {
        x: 16
        y: 16
        name: "key"
        size: 22
        color: area.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
    }
    AppText {
        x: 52
        y: area.floated ? 6 : 17
        role: area.floated ? "bodySmall" : "bodyLarge"
        text: qsTr("Recovery Phrase")
        wrapMode: Text.NoWrap
        color: area.activeFocus ? Providers.theme.colors.primary : Providers.theme.colors.onSurfaceVariant
        Behavior on y { NumberAnimation { duration: 120 } }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 1
        clip: true

        TextArea {
            id: area
            objectName: "phraseField"

            readonly property bool floated: activeFocus || text.length > 0

            wrapMode: TextEdit.Wrap
            leftPadding: 52
            rightPadding: 16
            topPadding: 24
            bottomPadding: 8
            font.pixelSize: Math.round(16 * TextScale.factor)
            color: Providers.theme.colors.onSurface
            selectionColor: Providers.theme.colors.primaryContainer
            selectedTextColor: Providers.theme.colors.onPrimaryContainer
            placeholderText: activeFocus && text.length === 0 ? qsTr("Enter your recovery words...") : ""
            placeholderTextColor: Providers.theme.colors.onSurfaceVariant
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            background: null
            Accessible.name: qsTr("Recovery Phrase")

            Keys.onReturnPressed: field.submitted()
            Keys.onEnterPressed: field.submitted()
            Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
        }
    }
}
