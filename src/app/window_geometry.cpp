/*
 * Works out where the main window opens and writes its place to an INI file. restore() reads the
 * stored rectangle, windowPlacement() picks a screen for it, and initialWindowGeometry() fits it
 * into that screen. Later moves, resizes and state changes start a timer whose end calls save().
 */
#include "app/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

namespace ostrel {

namespace {

const QString geometryKey = QStringLiteral("window/geometry");
const QString maximizedKey = QStringLiteral("window/maximized");

// Needs length <= areaLength, or the bounds given to std::clamp would cross; the caller shrinks
// the size first. With an area of 0 to 1920 and a length of 1280, a start of 1000 becomes 640.
int clampedStart(int start, int length, int areaStart, int areaLength)
{
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

// The available area of the screen that holds the rect's centre, else of the
// primary screen.
QRect availableAreaFor(const std::optional<QRect> &saved)
{
    // screenAt() gives null when the centre lies on no screen, as after a monitor was unplugged.
    QScreen *screen = saved ? QGuiApplication::screenAt(saved->center()) : nullptr;
    screen = screen ? screen : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), preferredWindowSize);
}

} // namespace

QRect initialWindowGeometry(const std::optional<QRect> &saved, const QRect &available)
{
    const QSize wanted = saved && saved->isValid() ? saved->size() : preferredWindowSize;
    const QSize size = wanted.boundedTo(available.size());
    QRect geometry(QPoint(), size);
    if (saved && saved->isValid())
        geometry.moveTopLeft(saved->topLeft());
    else
        geometry.moveCenter(available.center());
    geometry.moveTo(clampedStart(geometry.x(), size.width(), available.x(), available.width()),
                    clampedStart(geometry.y(), size.height(), available.y(), available.height()));
    return geometry;
}

QRect windowPlacement(const std::optional<QRect> &saved)
{
    return initialWindowGeometry(saved, availableAreaFor(saved));
}

WindowGeometryKeeper::WindowGeometryKeeper(QString file, QWindow *window)
    : m_file(std::move(file))
    , m_window(window)
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowGeometryKeeper::save);
    // Starting a running timer begins its 500 ms again, so a steady drag leads to one write after
    // it ends, not one per step.
    const auto later = [this] { m_saveTimer.start(); };
    connect(window, &QWindow::xChanged, this, later);
    connect(window, &QWindow::yChanged, this, later);
    connect(window, &QWindow::widthChanged, this, later);
    connect(window, &QWindow::heightChanged, this, later);
    connect(window, &QWindow::windowStateChanged, this, later);
}

WindowGeometryKeeper::~WindowGeometryKeeper()
{
    // A running timer means a change that is not yet written.
    if (m_saveTimer.isActive())
        save();
}

void WindowGeometryKeeper::restore()
{
    const QSettings settings(m_file, QSettings::IniFormat);
    const QRect stored = settings.value(geometryKey).toRect();
    const std::optional<QRect> saved = stored.isValid() ? std::optional<QRect>(stored) : std::nullopt;
    m_window->setGeometry(windowPlacement(saved));
    if (settings.value(maximizedKey).toBool())
        m_window->showMaximized();
    else
        m_window->show();
    // Placing and showing the window fires the same signals, so the write they queued is dropped.
    m_saveTimer.stop();
}

void WindowGeometryKeeper::save()
{
    if (!m_window || !m_window->isVisible())
        return;
    QSettings settings(m_file, QSettings::IniFormat);
    // Full screen counts as maximised, so such a window reopens maximised.
    const bool maximized = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    settings.setValue(maximizedKey, maximized);
    // A maximised window keeps the size it had before, for its next plain run.
    if (!maximized)
        settings.setValue(geometryKey, m_window->geometry());
}

} // namespace ostrel
