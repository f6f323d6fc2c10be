/*
 * Shows one shared custom emoji animation as a Qt Quick item. Once the item is complete, `attach`
 * ties it to the animation of its id, whose signals then trigger repaints. Changes of visibility,
 * window or size renew or end the item's registration as a watcher, which decides whether frames
 * are drawn and how large. `paint` only fits the latest finished frame into the item.
 */
#include "features/telegram/presentation/images/custom_emoji_view.h"

#include "core/widgets/shared_view_support.h"
#include "features/telegram/presentation/images/custom_emoji_animations.h"
#include "features/telegram/presentation/providers/custom_emoji_animations_provider.h"

#include <QPainter>
#include <QQuickWindow>

namespace ostrel {

CustomEmojiView::CustomEmojiView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
}

CustomEmojiView::~CustomEmojiView()
{
    // The animation is shared and may outlive this item; an entry left behind would keep its timer
    // running for a view that is gone.
    if (m_animation)
        m_animation->unwatch(this);
}

void CustomEmojiView::setEmojiId(const QString &emojiId)
{
    if (m_emojiId == emojiId)
        return;
    m_emojiId = emojiId;
    Q_EMIT emojiIdChanged();
    attach();
}

bool CustomEmojiView::animated() const
{
    return m_animation && m_animation->state() == CustomEmojiAnimation::State::Animated;
}

int CustomEmojiView::framesShown() const
{
    return m_animation ? m_animation->framesShown() : 0;
}

void CustomEmojiView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    attach();
}

void CustomEmojiView::attach()
{
    // An id set while the item is being created is only stored; `componentComplete` then attaches
    // it.
    if (!isComponentComplete())
        return;
    if (m_animation) {
        // The old animation is left first, or it would go on drawing for this item and repainting
        // it after the id has changed.
        m_animation->unwatch(this);
        disconnect(m_animation.get(), nullptr, this, nullptr);
        m_animation.reset();
    }
    bool isId = false;
    const qint64 id = m_emojiId.toLongLong(&isId);
    ProviderContainer *container = providerContainerOf(this);
    if (isId && container) {
        m_animation = container->read(customEmojiAnimationsProvider)->animationOf(id);
        connect(m_animation.get(), &CustomEmojiAnimation::stateChanged, this, [this] {
            Q_EMIT stateChanged();
            updateWatching();
            update();
        });
        connect(m_animation.get(), &CustomEmojiAnimation::frameChanged, this, [this] {
            Q_EMIT framesShownChanged();
            update();
        });
    }
    // Sent by hand because a shared animation may have settled its state long ago and will not
    // signal it again, and because losing the old one can change `animated` too.
    Q_EMIT stateChanged();
    updateWatching();
    update();
}

void CustomEmojiView::updateWatching()
{
    if (!m_animation)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Frames are asked for in device pixels: a 20x20 item at a ratio of 1.5 wants 30x30.
    const QSize pixels = (size() * ratio).toSize();
    if (isVisible() && window() && !pixels.isEmpty())
        m_animation->watch(this, pixels);
    else
        m_animation->unwatch(this);
}

void CustomEmojiView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // A change of scene matters as well as visibility, since the window supplies the pixel ratio
    // and without one nothing is watched.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateWatching();
}

void CustomEmojiView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        updateWatching();
}

void CustomEmojiView::paint(QPainter *painter)
{
    if (!m_animation)
        return;
    const QRectF bounds(QPointF(0, 0), size());
    const QImage image = m_animation->image();
    // The image is still null between the change to `Animated` and the first finished frame.
    if (m_animation->state() != CustomEmojiAnimation::State::Animated || image.isNull())
        return;
    // Drawn at the largest size any view asked for: fitted, centred.
    const QSizeF fitted = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // A 40x40 frame in a 20x30 item is fitted to 20x20 and drawn from (0, 5), leaving 5 clear
    // above and below.
    painter->drawImage(QRectF(bounds.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted), image);
}

} // namespace ostrel
