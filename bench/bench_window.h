#pragma once

// Windows of the window benchmarks made from a scene of their own, in the
// program's QML engine, over a database of the run, and how long the GUI
// thread is held meanwhile.

#include "core/providers/provider_container.h"
#include "database/database_provider.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <algorithm>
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

inline void useDatabaseIn(ProviderContainer &container, const QTemporaryDir &dir)
{
    container.overrideWith(ostrelDatabaseProvider, [path = dir.filePath(QStringLiteral("bench.sqlite"))](Ref &ref) {
        auto database = makeValue<OstrelDatabase>(path);
        ref.onDispose([database = database.get()] { database->close(); });
        return database;
    });
}

// How long the GUI thread was held at most since `start`: the longest gap
// between two ticks of a 1 ms timer on it.
class GuiStallMeter
{
public:
    GuiStallMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }

    void start()
    {
        m_clock.start();
        m_tick.start();
    }

    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace ostrel::bench
