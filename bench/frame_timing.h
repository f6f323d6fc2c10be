#pragma once

// Frame times of a window as the window benchmarks take them.

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTest>

namespace ostrel::bench {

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

} // namespace ostrel::bench
