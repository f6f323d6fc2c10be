/*
 * Loads an animation from a local file or the shared remote cache and plays it by passing single
 * frames to a worker thread. The timer calls advance, the worker draws an image, and showFrame
 * takes it back on the application's thread and moves to the next frame. A source change goes
 * through reload, which clears the playing state and raises a generation number so that late
 * frames of the old source are ignored.
 */
#include "features/chat/presentation/media/lottie_view.h"

#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/data/lottie_animation.h"
#include "features/chat/presentation/providers/message_media_providers.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QQuickWindow>

namespace ostrel {

LottieView::LottieView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &LottieView::advance);
}

LottieView::~LottieView() = default;

void LottieView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_container = providerContainerOf(this);
    if (m_container) {
        m_remote = m_container->read(remoteLottieCacheProvider);
        // The signal carries an address because the cache is shared; a view reacts only to the one
        // it asked for, and only while it has no animation.
        connect(m_remote.get(), &RemoteLottieCache::finished, this, [this](const QString &address) {
            if (m_requested && address == m_contentAddress && !m_animation)
                loadRemote();
        });
    }
    reload();
}

void LottieView::setLocalPath(const QString &path)
{
    if (m_localPath == path)
        return;
    m_localPath = path;
    Q_EMIT sourceChanged();
    reload();
}

void LottieView::setContentAddress(const QString &address)
{
    if (m_contentAddress == address)
        return;
    m_contentAddress = address;
    Q_EMIT sourceChanged();
    reload();
}

void LottieView::setStatus(MediaStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void LottieView::reload()
{
    // Properties set during creation are only stored; componentComplete calls this once the cache
    // is at hand.
    if (!isComponentComplete())
        return;
    m_animation.reset();
    m_image = QImage();
    m_frame = 0;
    // A frame of the old source may still be on the worker. Clearing this lets the new source draw
    // at once, and the old result, dropped by its generation, never touches the flag.
    m_drawing = false;
    ++m_generation;
    m_requested = false;
    updateRunning();
    update();
    // A local path wins over a content address when both are set.
    if (!m_localPath.isEmpty()) {
        start(LottieAnimation::loadFile(m_localPath));
        return;
    }
    loadRemote();
}

void LottieView::loadRemote()
{
    if (m_contentAddress.isEmpty() || !m_remote)
        return fail();
    if (std::shared_ptr<LottieAnimation> cached = m_remote->find(m_contentAddress))
        return start(std::move(cached));
    // Our load ended without an animation; the next showing tries again.
    if (m_requested)
        return fail();
    // Set before load, so that a finished signal sent during the call would still be heeded.
    m_requested = true;
    setStatus(MediaStatus::Loading);
    m_remote->load(m_contentAddress, m_container->read(activeMatrixClientProvider));
}

void LottieView::start(std::shared_ptr<LottieAnimation> animation)
{
    if (!animation)
        return fail();
    m_animation = std::move(animation);
    setStatus(MediaStatus::Ready);
    // Whole milliseconds, rounded down: 60 frames a second gives 16.
    m_timer.setInterval(int(1000 / m_animation->frameRate()));
    // Asks for the first frame now instead of one interval later.
    advance();
    updateRunning();
}

void LottieView::fail()
{
    setStatus(MediaStatus::Failed);
}

void LottieView::advance()
{
    if (!m_animation || m_drawing)
        return;
    m_drawing = true;
    // Draws in device pixels: an item 100 wide at ratio 2 gets a 200 pixel image, which paint fits
    // back into the item.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The worker shares ownership of the animation, so a reload or a destroyed view cannot free it
    // during drawing.
    lottieThreads().start([view = QPointer(this), animation = m_animation, frame = m_frame, size = (size() * ratio).toSize(),
                            generation = m_generation] {
        QElapsedTimer timer;
        timer.start();
        QImage image = animation->frame(frame, size);
        // Measured on the worker around the drawing alone, so waiting for a free thread does not
        // count against the animation.
        const qint64 elapsed = timer.elapsed();
        // Through the application, which outlives every view: the view may
        // be gone by now.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [view, image = std::move(image), elapsed, generation]() mutable {
            if (view && view->m_generation == generation)
                view->showFrame(std::move(image), elapsed);
        });
    });
}

void LottieView::showFrame(QImage image, qint64 drawingMilliseconds)
{
    m_drawing = false;
    m_image = std::move(image);
    // Wraps for the loop: with 60 frames, 59 is followed by 0.
    m_frame = (m_frame + 1) % m_animation->frameCount();
    Q_EMIT frameChanged();
    update();
    if (drawingMilliseconds > maxFrameMilliseconds) {
        // Dropping the animation is what stops playback, as advance and updateRunning both check
        // it; m_image stays, so paint keeps showing the last frame.
        m_animation.reset();
        updateRunning();
        fail();
    }
}

void LottieView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    // An item taken out of its window stops its timer too, and starts it again when placed in one.
    if (change == ItemVisibleHasChanged || change == ItemSceneChange)
        updateRunning();
}

void LottieView::updateRunning()
{
    if (m_animation && isVisible() && window())
        m_timer.start();
    else
        m_timer.stop();
}

void LottieView::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(QPointF(0, 0), size()), m_image);
}

} // namespace ostrel
