#pragma once

#include "core/utils/logger.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace ostrel {

class LottieAnimation;
class ProviderContainer;
struct ResolvedCustomEmoji;

// One animated custom emoji, however many views show it: they all show the
// same frame, drawn once at the largest size a view asks for, off the GUI
// thread, and only while a view of it is on screen. A frame still being
// drawn when the next is due is skipped, so that many emoji on a screen slow
// their own animation, never the screen. An emoji that is not animated (a picture, or
// a video emoji's still thumbnail) is `Still`: the text draws it.
class CustomEmojiAnimation : public QObject
{
    Q_OBJECT

public:
    enum class State { Resolving, Animated, Still, Failed };

    explicit CustomEmojiAnimation(QObject *parent = nullptr);
    ~CustomEmojiAnimation() override;

    State state() const { return m_state; }
    // The frame drawn last, empty before the first.
    QImage image() const { return m_image; }
    // How many frames have been drawn; grows while the emoji plays.
    int framesShown() const { return m_framesShown; }

    // A view on screen wants frames of `pixels`; again with another size
    // when its size changes.
    void watch(const QObject *view, QSize pixels);
    void unwatch(const QObject *view);

    void setStill();
    void setFailed();
    void start(std::shared_ptr<LottieAnimation> animation);

Q_SIGNALS:
    void stateChanged();
    void frameChanged();

private:
    void setState(State state);
    void updateRunning();
    void drawNext();
    QSize largestWatched() const;

    State m_state = State::Resolving;
    std::shared_ptr<LottieAnimation> m_animation;
    QHash<const QObject *, QSize> m_watchers;
    QTimer m_timer;
    QImage m_image;
    int m_next = 0;
    int m_framesShown = 0;
    bool m_drawing = false;
};

// The animated custom emoji of the run, by emoji id: resolved through the
// custom emoji resolver, read and decoded off the GUI thread, kept for the
// last `keptLimit` emoji asked for so that scrolling back decodes nothing.
class CustomEmojiAnimations : public QObject
{
    Q_OBJECT

public:
    static constexpr int keptLimit = 200;

    explicit CustomEmojiAnimations(ProviderContainer &container, QObject *parent = nullptr);

    std::shared_ptr<CustomEmojiAnimation> animationOf(qint64 emojiId);

private:
    QCoro::Task<> load(qint64 emojiId, std::shared_ptr<CustomEmojiAnimation> animation);
    static bool isAnimated(const ResolvedCustomEmoji &emoji);
    void forget(qint64 emojiId);
    // Reads and decodes the file off the GUI thread.
    static void decode(const std::shared_ptr<CustomEmojiAnimation> &animation, const QString &path);

    ProviderContainer &m_container;
    QHash<qint64, std::shared_ptr<CustomEmojiAnimation>> m_kept;
    std::deque<qint64> m_order;
    Logger m_log{QStringLiteral("CustomEmojiAnimations")};
};

} // namespace ostrel
