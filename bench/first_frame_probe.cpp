// Loaded into a program by bench_first_room_list (LD_PRELOAD), to see its
// start from inside without changing it: once the program's window draws a
// frame whose room list (the list named "roomList") holds
// OSTREL_PROBE_ROOMS rooms, it prints the steady clock's time of that frame's
// swap, "first room-list frame <nanoseconds>", on standard output, and
// ends the program OSTREL_PROBE_LINGER_MS later (0 unless given).

#include "scene_items.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// The rooms the list shows: its model's room rows where it tells them
// apart from other lines (headers), else the list's rows.
int roomsListed(QQuickItem *list)
{
    if (auto *model = list->property("model").value<QObject *>()) {
        const QVariant rooms = model->property("roomCount");
        if (rooms.isValid())
            return rooms.toInt();
    }
    return list->property("count").toInt();
}

class FirstFrameProbe : public QObject
{
public:
    explicit FirstFrameProbe(QObject *parent) : QObject(parent)
    {
        m_poll.setInterval(1);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
    }

private:
    bool listShown() const
    {
        QQuickItem *list = m_window ? ostrel::bench::findItem(m_window->contentItem(), QStringLiteral("roomList")) : nullptr;
        return list && list->isVisible() && roomsListed(list) >= m_rows;
    }

    void poll()
    {
        if (!m_window)
            watchWindow();
        // Asks for a frame once the rows are in: the first drawn after that
        // is not left waiting for the scene to change again.
        else if (listShown())
            m_window->update();
    }

    void watchWindow()
    {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if ((m_window = qobject_cast<QQuickWindow *>(window)))
                break;
        }
        if (!m_window)
            return;
        // Before a frame's scene is taken (on this thread), then as it is
        // taken (on the render thread, once the frame before is swapped):
        // the frame drawn from that scene is the first to hold the rows.
        connect(m_window, &QQuickWindow::afterAnimating, this, [this] {
            if (listShown())
                m_shownInScene = true;
        }, Qt::DirectConnection);
        connect(m_window, &QQuickWindow::beforeSynchronizing, this, [this] {
            if (m_shownInScene)
                m_armed = true;
        }, Qt::DirectConnection);
        connect(m_window, &QQuickWindow::frameSwapped, this, [this] {
            if (!m_armed || m_reported.exchange(true))
                return;
            const auto at = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("first room-list frame %lld\n", static_cast<long long>(std::chrono::nanoseconds(at).count()));
            std::fflush(stdout);
            QMetaObject::invokeMethod(this, [this] { m_poll.stop(); QTimer::singleShot(m_lingerMs, qApp, &QCoreApplication::quit); },
                                      Qt::QueuedConnection);
        }, Qt::DirectConnection);
    }

    const int m_rows = qEnvironmentVariableIntValue("OSTREL_PROBE_ROOMS");
    const int m_lingerMs = qEnvironmentVariableIntValue("OSTREL_PROBE_LINGER_MS");
    QTimer m_poll;
    QPointer<QQuickWindow> m_window;
    std::atomic<bool> m_shownInScene = false;
    std::atomic<bool> m_armed = false;
    std::atomic<bool> m_reported = false;
};

// Every application object the program makes runs this; only a GUI one
// has a window to watch.
void install()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        new FirstFrameProbe(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
