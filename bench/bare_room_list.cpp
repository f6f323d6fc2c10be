// The baseline of bench_first_room_list: the least a Qt Quick program does
// to show a list of rooms, in the program's style and window size. It
// reads the rooms (a JSON array of {"name", "preview"}) from the file its
// one argument names and lists them, each row an avatar with the name's
// first letter, the name and the last message.

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace {

const QByteArray scene = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    property var rooms: []
    width: 1280
    height: 800
    visible: true
    ListView {
        objectName: "roomList"
        width: 360
        height: parent.height
        clip: true
        model: window.rooms
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            width: ListView.view.width
            height: 64
            Row {
                anchors.fill: parent
                anchors.margins: 8
                spacing: 12
                Rectangle {
                    width: 44
                    height: 44
                    radius: 22
                    color: Material.accent
                    Label { anchors.centerIn: parent; text: modelData.name.charAt(0); color: "white" }
                }
                Column {
                    width: parent.width - 56
                    Label { width: parent.width; text: modelData.name; font.bold: true; elide: Text.ElideRight }
                    Label { width: parent.width; text: modelData.preview; elide: Text.ElideRight; opacity: 0.7 }
                }
            }
        }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFile file(app.arguments().value(1));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("rooms"), QJsonDocument::fromJson(file.readAll()).array().toVariantList()}});
    engine.loadData(scene);
    return engine.rootObjects().isEmpty() ? 1 : QGuiApplication::exec();
}
