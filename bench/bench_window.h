#pragma once

// Windows of the window benchmarks made from a scene of their own, in the
// program's QML engine.

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <memory>

namespace ostrel::bench {

// The conversation's message list of the room `roomId`, made when `shown`
// is set; with `bare`, in its place a ListView over the same messages with
// a text line a row, the baseline of the message list benchmarks.
inline const QByteArray messageListScene = R"(
import QtQuick
import QtQuick.Controls
import Ostrel

ApplicationWindow {
    width: 800
    height: 800
    visible: true
    property bool bare: false
    property alias shown: loader.active
    property alias roomId: room.roomId

    ChatRoom { id: room }
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: bare ? bareList : messageList
    }
    Component {
        id: messageList
        MessageList { chatRoom: room }
    }
    Component {
        id: bareList
        ListView {
            objectName: "messageList"
            model: room.messages
            verticalLayoutDirection: ListView.BottomToTop
            delegate: Text { width: ListView.view.width; text: model.body; wrapMode: Text.Wrap }
        }
    }
}
)";

// The window `scene` describes, shown; ends the program when it cannot be.
inline std::unique_ptr<QQuickWindow> showScene(QQmlEngine &engine, const QByteArray &scene)
{
    QQmlComponent component(&engine);
    component.setData(scene, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        qFatal("the scene was not made: %s", qPrintable(component.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get()))
        qFatal("the window was not shown");
    return window;
}

} // namespace ostrel::bench
