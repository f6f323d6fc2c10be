#pragma once

#include <QObject>

class QQuickWindow;

namespace ostrel {

// Return and Enter press the focused button, as Space does: a desktop user
// presses a button reached with Tab with either key. Text fields, lists and
// everything else keep the keys to themselves.
class ButtonReturnKey : public QObject
{
public:
    explicit ButtonReturnKey(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickWindow *m_window;
};

} // namespace ostrel
