#include "core/widgets/button_return_key.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace ostrel {

namespace {

bool isPlainReturn(const QKeyEvent &key)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
           && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

ButtonReturnKey::ButtonReturnKey(QQuickWindow *window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool ButtonReturnKey::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    QQuickItem *focused = m_window->activeFocusItem();
    // Button, ToolButton, RoundButton and the program's buttons built on them.
    if (!isPlainReturn(key) || !focused || !focused->inherits("QQuickButton"))
        return false;
    // Handed on as the key the buttons take, so that the press and the
    // release keep their meaning: the button clicks on the release.
    QKeyEvent space(key.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key.isAutoRepeat());
    QCoreApplication::sendEvent(m_window, &space);
    return true;
}

} // namespace ostrel
