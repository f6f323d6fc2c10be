import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ostrel

// What the account may do to one member: change the power level, kick,
// ban; a dialog on a window at least 600 wide, a bottom sheet on a narrower
// one. Choosing closes it first.
AdaptivePopup {
    id: sheet
    objectName: "memberActionsSheet"

    required property RoomInfo info
    property string userId
    property string name
    property var level: 0

    signal powerLevelAsked(string userId, string name, var level)
    signal kickAsked(string userId, string name)
    signal banAsked(string userId, string name)

    function show(userId, name, level) {
        sheet.userId = userId
        sheet.name = name
        sheet.level = level
        open()
    }

    ColumnLayout {
        spacing: 0

        AppText {
            text: sheet.name
            font.bold: true
            role: "titleMedium"
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.margins: 16
        }
        ListTile {
            objectName: "changePowerLevelAction"
            title: qsTr("Change power level")
            leading: AppIcon { name: "admin_panel_settings"; color: Providers.theme.colors.onSurface }
            Layout.fillWidth: true
            onClicked: {
                sheet.close()
                sheet.powerLevelAsked(sheet.userId, sheet.name, sheet.level)
            }
        }
        ListTile {
            objectName: "kickAction"
            visible: sheet.info.canKick
            title: qsTr("Kick")
            leading: AppIcon { name: "person_remove"; color: Providers.theme.colors.error }
            Layout.fillWidth: true
            onClicked: {
                sheet.close()
                sheet.kickAsked(sheet.userId, sheet.name)
            }
        }
        ListTile {
            objectName: "banAction"
            visible: sheet.info.canBan
            title: qsTr("Ban")
            leading: AppIcon { name: "block"; color: Providers.theme.colors.error }
            Layout.fillWidth: true
            onClicked: {
                sheet.close()
                sheet.banAsked(sheet.userId, sheet.name)
            }
        }
    }
}
