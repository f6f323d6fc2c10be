#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace ostrel {

// Short messages that float over a window and go away by themselves, as the
// QML singleton `ToastOverlay`: ToastOverlay.showToast(item, message, icon)
// from any view. Each call adds its own Toast to the overlay of the item's
// window (its root item when it has no overlay), so toasts shown in quick
// succession lie on top of each other, each on its own schedule. A toast
// belongs to the window, not to the view that showed it: it outlives that
// view and goes with the window.
class ToastOverlay : public QObject
{
    Q_OBJECT

public:
    explicit ToastOverlay(QQmlEngine *engine, QObject *parent = nullptr);
    ~ToastOverlay() override;

    // Returns at once; does nothing when `context` is in no window.
    Q_INVOKABLE void showToast(QQuickItem *context, const QString &message, const QString &icon);

private:
    QQmlEngine *m_engine;
    QQmlComponent *m_component = nullptr;
};

} // namespace ostrel
