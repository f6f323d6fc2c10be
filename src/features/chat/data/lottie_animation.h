#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QThreadPool;

#include <memory>
#include <mutex>
#include <optional>

namespace rlottie {
class Animation;
}

namespace ostrel {

// The gzip stream inflated, or none when it is not gzip, is damaged or cut
// short, or would grow past `maxBytes`; inflating stops at that bound, so a
// small file that expands to gigabytes costs no more than the bound.
std::optional<QByteArray> inflateGzip(const QByteArray &compressed, qint64 maxBytes);

// One Lottie animation (an animated sticker or emoji), ready to draw frames.
class LottieAnimation
{
public:
    // Larger documents are refused: an animated sticker is a few hundred
    // kilobytes of JSON at most.
    static constexpr qint64 maxDocumentBytes = 16LL * 1024 * 1024;
    // Deeper nesting of JSON arrays and objects is refused before parsing.
    static constexpr int maxNestingDepth = 256;
    // Animations that draw more shapes than this in a frame (counting every
    // copy a repeater makes, and every use of a precomposition) are refused:
    // a few hundred bytes can ask for millions of copies.
    static constexpr qint64 maxDrawnShapes = 20'000;

    // From gzip-compressed Lottie JSON (".tgs"), or from plain Lottie JSON
    // when the bytes do not begin with the gzip signature; null when they
    // cannot be read as an animation.
    static std::shared_ptr<LottieAnimation> load(const QByteArray &bytes);
    // The same, only from gzip-compressed bytes (a remote animated sticker).
    static std::shared_ptr<LottieAnimation> loadCompressed(const QByteArray &bytes);
    // From a local file; null too when it is larger than `maxFileBytes`.
    static std::shared_ptr<LottieAnimation> loadFile(const QString &path);
    // Local ".tgs" files larger than this are not read.
    static constexpr qint64 maxFileBytes = 4LL * 1024 * 1024;

    ~LottieAnimation();

    int frameCount() const { return m_frameCount; }
    // Frames per second, at least 1.
    double frameRate() const { return m_frameRate; }
    // Frame `index` (wrapped into the animation) drawn at `size`, keeping its
    // aspect ratio, on a transparent ground. Safe to call from any thread;
    // calls for one animation take turns.
    QImage frame(int index, const QSize &size) const;

private:
    explicit LottieAnimation(std::unique_ptr<rlottie::Animation> animation);
    static std::shared_ptr<LottieAnimation> parse(const QByteArray &json);

    mutable std::mutex m_drawing;
    std::unique_ptr<rlottie::Animation> m_animation;
    int m_frameCount = 1;
    double m_frameRate = 30;
};

bool isGzip(const QByteArray &bytes);

// The few threads animations are decoded and drawn on: a hostile one
// occupies one at most, and the program's other work keeps the global pool.
QThreadPool &lottieThreads();

} // namespace ostrel
