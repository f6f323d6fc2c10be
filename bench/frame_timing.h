#pragma once

// Frame times of a window as the window benchmarks take them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <vector>

namespace ostrel::bench {

// Runs the event loop until `done`, at most `timeoutMs`; false on time-out.
// It never sleeps, as QTest::qWaitFor does between its rounds, so that what
// is timed meanwhile on this thread is not held up by the wait itself.
inline bool spinUntil(const std::function<bool()> &done, qint64 timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Runs the event loop for `milliseconds`, in the same way.
inline void settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    spinUntil([&] { return clock.elapsed() >= milliseconds; });
}

// Milliseconds from `change` to the next frame shown.
template<typename Change>
double untilNextFrame(QQuickWindow *window, Change change)
{
    bool swapped = false;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    change();
    // A frame even where the change moved nothing (the list at its end).
    window->update();
    if (!QTest::qWaitFor([&] { return swapped; }, 120000))
        qFatal("no frame");
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds from `change` to the first frame swapped once `shown` holds,
// to a frame's precision, under the basic render loop (the frame is drawn
// and swapped on this thread, so `shown` sees what the frame drew). Frames
// are asked for meanwhile, so that the first one after the change shows is
// not left waiting for the scene to change again. Ends the program, naming
// `what`, when it never shows.
template<typename Change, typename Shown>
double untilShownFrame(QQuickWindow *window, Change change, Shown shown, const char *what, int timeoutMs = 120000)
{
    double at = -1;
    QElapsedTimer timer;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        if (at < 0 && shown())
            at = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    change();
    if (!spinUntil([&] {
            window->update();
            return at >= 0;
        }, timeoutMs))
        qFatal("%s was never shown", what);
    return at;
}

inline double longest(const std::vector<double> &frameMs)
{
    return *std::max_element(frameMs.begin(), frameMs.end());
}

// The time that `percent` of the frames took at most.
inline double percentile(std::vector<double> frameMs, int percent)
{
    std::sort(frameMs.begin(), frameMs.end());
    return frameMs.at(frameMs.size() * percent / 100);
}

} // namespace ostrel::bench
