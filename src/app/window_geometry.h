#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <optional>

class QWindow;

namespace ostrel {

// The size of the main window on its first run.
inline constexpr QSize preferredWindowSize{1280, 800};

// Where the main window opens: where it was last (else `preferredWindowSize`
// centred), shrunk and moved as needed to lie within `available`, the
// screen's area that panels and docks leave free.
QRect initialWindowGeometry(const std::optional<QRect> &saved, const QRect &available);

// initialWindowGeometry() on the screen that holds the saved place's centre,
// else on the primary screen.
QRect windowPlacement(const std::optional<QRect> &saved);

// Keeps the main window's geometry and maximised state in an INI file:
// restore() places the window before it is shown; every later move or resize
// is written half a second after it settles, and once more when the keeper
// goes.
class WindowGeometryKeeper : public QObject
{
    Q_OBJECT

public:
    WindowGeometryKeeper(QString file, QWindow *window);
    ~WindowGeometryKeeper() override;

    // Places the window where it was and shows it (maximised if it was).
    void restore();

private:
    void save();

    QString m_file;
    QPointer<QWindow> m_window;
    QTimer m_saveTimer;
};

} // namespace ostrel
