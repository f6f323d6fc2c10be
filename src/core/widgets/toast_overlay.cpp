#include "core/widgets/toast_overlay.h"

#include "core/utils/logger.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace ostrel {
namespace {

const Logger logger(QStringLiteral("ToastOverlay"));

// Where popups live, above the window's content; the root item otherwise.
QQuickItem *overlayOf(QQuickWindow *window)
{
    QQuickItem *root = window->contentItem();
    const auto layers = root->childItems();
    for (QQuickItem *layer : layers) {
        if (layer->inherits("QQuickOverlay"))
            return layer;
    }
    return root;
}

} // namespace

ToastOverlay::ToastOverlay(QQmlEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) {}

ToastOverlay::~ToastOverlay() = default;

void ToastOverlay::showToast(QQuickItem *context, const QString &message, const QString &icon)
{
    QQuickWindow *window = context ? context->window() : nullptr;
    if (!window)
        return;
    if (!m_component) {
        m_component = new QQmlComponent(m_engine, this);
        m_component->setData("import Ostrel\nToast {}", QUrl());
    }
    // In the engine's root context, so that the toast does not stop when the
    // view that showed it goes away.
    QObject *object = m_component->beginCreate(m_engine->rootContext());
    auto *toast = qobject_cast<QQuickItem *>(object);
    if (!toast) {
        logger.severe(QStringLiteral("Could not create a toast"), m_component->errorString());
        delete object;
        return;
    }
    QQuickItem *overlay = overlayOf(window);
    toast->setParent(overlay);
    toast->setParentItem(overlay);
    toast->setProperty("message", message);
    toast->setProperty("icon", icon);
    m_component->completeCreate();
    connect(toast, SIGNAL(dismissed()), toast, SLOT(deleteLater()));
}

} // namespace ostrel
