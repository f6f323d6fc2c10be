#pragma once

// The program's views in a window of a benchmark's own scene, over a
// database of the run, and waits on the event loop between steps.

#include "app/application.h"
#include "database/database_provider.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace ostrel::bench {

inline void useDatabaseIn(ProviderContainer &container, const QTemporaryDir &dir)
{
    container.overrideWith(ostrelDatabaseProvider, [path = dir.filePath(QStringLiteral("bench.sqlite"))](Ref &ref) {
        auto database = makeValue<OstrelDatabase>(path);
        ref.onDispose([database = database.get()] { database->close(); });
        return database;
    });
}

// The scene's window, shown; the run ends when it cannot be.
inline std::unique_ptr<QQuickWindow> showScene(Application &application, const QByteArray &scene)
{
    QQmlComponent component(&application.engine());
    component.setData(scene, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    if (!QTest::qWaitForWindowExposed(window.get()))
        qFatal("the window was not shown");
    return window;
}

// Runs the event loop until `done`, at most a minute; false on time-out.
inline bool runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
    return loop.exec() == 0;
}

// Runs the event loop for `milliseconds`.
inline void settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= milliseconds; });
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
