/*
 * Plays custom emoji in two parts: a collection hands out one shared animation object per id and
 * fills it in later, and each object runs its own frame timer for the views registered with it.
 * `load` resolves the id and either marks the object still or has its file decoded, after which
 * `start` begins the playing. Decoding and drawing run on the Lottie threads, and their results
 * are posted back to the application's thread, where state, image and frame position change.
 * Watchers are keyed by raw pointer, so a view must unwatch before it is destroyed.
 */
#include "features/telegram/presentation/images/custom_emoji_animations.h"

#include "features/chat/data/lottie_animation.h"
#include "features/telegram/presentation/providers/custom_emoji_resolver_provider.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

namespace ostrel {

CustomEmojiAnimation::CustomEmojiAnimation(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &CustomEmojiAnimation::drawNext);
}

CustomEmojiAnimation::~CustomEmojiAnimation() = default;

void CustomEmojiAnimation::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void CustomEmojiAnimation::setStill()
{
    setState(State::Still);
}

void CustomEmojiAnimation::setFailed()
{
    setState(State::Failed);
}

void CustomEmojiAnimation::start(std::shared_ptr<LottieAnimation> animation)
{
    if (!animation)
        return setFailed();
    m_animation = std::move(animation);
    // Cut to whole milliseconds: 60 frames a second give an interval of 16.
    m_timer.setInterval(int(1000 / m_animation->frameRate()));
    // A slot of this signal may call `watch` and so start the timer already; `updateRunning` then
    // finds it active and leaves it alone.
    setState(State::Animated);
    updateRunning();
}

void CustomEmojiAnimation::watch(const QObject *view, QSize pixels)
{
    // Inserting again replaces the size, so a view counts once and a single `unwatch` removes it.
    m_watchers.insert(view, pixels);
    updateRunning();
}

void CustomEmojiAnimation::unwatch(const QObject *view)
{
    if (m_watchers.remove(view))
        updateRunning();
}

QSize CustomEmojiAnimation::largestWatched() const
{
    QSize largest;
    // Width and height grow separately: 40x20 and 30x30 give 40x30. Without watchers the size
    // stays invalid, which `drawNext` takes as empty.
    for (const QSize &size : m_watchers)
        largest = largest.expandedTo(size);
    return largest;
}

void CustomEmojiAnimation::updateRunning()
{
    if (!m_animation || m_watchers.isEmpty()) {
        m_timer.stop();
        return;
    }
    // A running timer is not restarted when another view joins; a stopped one draws at once,
    // without waiting out the first interval.
    if (!m_timer.isActive()) {
        m_timer.start();
        drawNext();
    }
}

void CustomEmojiAnimation::drawNext()
{
    const QSize size = largestWatched();
    // While a frame is being drawn a tick returns here and `m_next` stays put, so frames come late
    // but none is left out.
    if (!m_animation || m_drawing || size.isEmpty())
        return;
    m_drawing = true;
    // The worker shares ownership of the decoded animation, so that data outlives the drawing;
    // this object is held only weakly and may go meanwhile.
    lottieThreads().start([self = QPointer(this), animation = m_animation, frame = m_next, size] {
        QImage image = animation->frame(frame, size);
        // Through the application, which outlives every emoji.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, image = std::move(image)]() mutable {
            if (!self)
                return;
            self->m_drawing = false;
            self->m_image = std::move(image);
            // Wraps to the start: with 60 frames, 0 follows 59.
            self->m_next = (self->m_next + 1) % self->m_animation->frameCount();
            ++self->m_framesShown;
            Q_EMIT self->frameChanged();
        });
    });
}

CustomEmojiAnimations::CustomEmojiAnimations(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

std::shared_ptr<CustomEmojiAnimation> CustomEmojiAnimations::animationOf(qint64 emojiId)
{
    // A hit leaves `m_order` as it is, so that order is the order of insertion.
    if (const auto kept = m_kept.constFind(emojiId); kept != m_kept.constEnd())
        return *kept;
    auto animation = std::make_shared<CustomEmojiAnimation>();
    m_kept.insert(emojiId, animation);
    m_order.push_back(emojiId);
    // The views that show an emoji hold it; the earliest no view holds goes.
    for (auto it = m_order.begin(); int(m_kept.size()) > keptLimit && it != m_order.end();) {
        // The hash itself accounts for one reference, so a count above 1 means someone else holds
        // the emoji. The new entry is spared too, through the local `animation`. When all are
        // held, nothing is removed and the hash grows past the limit.
        if (const auto held = m_kept.constFind(*it); held != m_kept.constEnd() && held->use_count() > 1) {
            ++it;
            continue;
        }
        m_kept.remove(*it);
        it = m_order.erase(it);
    }
    // Not awaited: a QCoro task starts at once and runs on after its object is dropped. Without a
    // resolver the animation is therefore already `Still` when it is returned.
    load(emojiId, animation);
    return animation;
}

QCoro::Task<> CustomEmojiAnimations::load(qint64 emojiId, std::shared_ptr<CustomEmojiAnimation> animation)
{
    // The collection may be destroyed during the await, so members are touched afterwards only
    // behind this pointer; the coroutine's own reference keeps `animation` alive.
    const QPointer<CustomEmojiAnimations> self(this);
    const std::shared_ptr<CustomEmojiResolver> resolver = m_container.read(customEmojiResolverProvider);
    if (!resolver) {
        animation->setStill();
        co_return;
    }
    const QList<qint64> ids{emojiId};
    const QHash<qint64, ResolvedCustomEmoji> resolved = co_await resolver->resolve(ids);
    const std::optional<ResolvedCustomEmoji> found = resolved.contains(emojiId) ? std::optional(resolved.value(emojiId)) : std::nullopt;
    // Not remembered: the resolver asks again when it is shown again.
    if (!found && self)
        forget(emojiId);
    if (found && isAnimated(*found))
        decode(animation, found->path);
    else
        animation->setStill();
}

bool CustomEmojiAnimations::isAnimated(const ResolvedCustomEmoji &emoji)
{
    return emoji.mimeType == QLatin1String("application/x-tgsticker");
}

// Drops the id from both containers, which must hold the same ids; views holding the animation
// keep it.
void CustomEmojiAnimations::forget(qint64 emojiId)
{
    m_kept.remove(emojiId);
    std::erase(m_order, emojiId);
}

void CustomEmojiAnimations::decode(const std::shared_ptr<CustomEmojiAnimation> &animation, const QString &path)
{
    lottieThreads().start([target = QPointer(animation.get()), path] {
        std::shared_ptr<LottieAnimation> decoded = LottieAnimation::loadFile(path);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [target, decoded = std::move(decoded)]() mutable {
            if (target)
                target->start(std::move(decoded));
        });
    });
}

} // namespace ostrel
