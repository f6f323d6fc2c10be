// 30 GIF previews playing at once in the GIF picker's grid: a window of the
// program's (Xvfb in the test set-up, the scene graph's threaded render
// loop as the program runs it) with the real GifPicker, its 30 cells all in
// view, each looping an MPEG-4 thumbnail of its own through libmpv, against
// the same grid of 30 still thumbnails. Each sample is what a user waits
// for: from a change in the window until the frame that shows it is on the
// screen (swapped by the render thread), with the previews running. Figure:
// the median as a ratio to the stills' median (goal: at most 2), and the
// 95th percentiles' ratio (goal: at most 3).
// Run by hand: scripts/headless build/bin/bench_gif_previews

#include "features/accounts/app_driver.h"
#include "features/emoji/domain/gif_source.h"

#include "bench_report.h"
#include "frame_timing.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QtQml>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using ostrel::testing::AppDriver;

namespace {

constexpr int kPreviews = 30;

// Ten rows of three cells fit the window.
const QByteArray scene = R"(
import QtQuick
import Ostrel

Window {
    width: 340
    height: 1180
    visible: true
    property bool flip: false
    GifPicker { anchors.fill: parent; roomId: "tg_1" }
    Rectangle { width: 2; height: 2; color: flip ? "red" : "blue" }
}
)";

// The GIFs the picker is given: the saved ones are whatever list is set.
class FixedGifs : public GifSource
{
public:
    GifResults shown;

    QCoro::Task<GifResults> getSavedAnimations() override { co_return shown; }
    QCoro::Task<GifResults> searchAnimations(QString) override { co_return GifResults(); }
    QCoro::Task<std::optional<QString>> downloadThumbnail(qint64) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> downloadAnimation(qint64, QString) override { co_return std::nullopt; }
};

GifResults previews(const QStringList &paths)
{
    GifResults results;
    for (int id = 0; id < paths.size(); ++id) {
        GifResult result;
        result.id = id + 1;
        result.thumbnailPath = paths.at(id);
        result.width = 160;
        result.height = 120;
        results.append(result);
    }
    return results;
}

QStringList stills(const QTemporaryDir &dir)
{
    QStringList paths;
    for (int n = 0; n < kPreviews; ++n) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(n * 12, 200, 220));
        paths << dir.filePath(QStringLiteral("still%1.jpg").arg(n));
        picture.save(paths.last());
    }
    return paths;
}

QStringList clips(const QTemporaryDir &dir)
{
    const QString first = dir.filePath(QStringLiteral("clip0.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "3",
                                            "-pix_fmt", "yuv420p", "-c:v", "mpeg4", first});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qFatal("bench_gif_previews: ffmpeg could not make the clip");
    QStringList paths{first};
    for (int n = 1; n < kPreviews; ++n) {
        paths << dir.filePath(QStringLiteral("clip%1.mp4").arg(n));
        QFile::copy(first, paths.last());
    }
    return paths;
}

// The shown items of the window whose names begin with `prefix`.
QList<QQuickItem *> shown(QQuickWindow *window, const QString &prefix)
{
    QList<QQuickItem *> found;
    QList<QQuickItem *> pending{window->contentItem()};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (!item->isVisible())
            continue;
        if (item->objectName().startsWith(prefix))
            found.append(item);
        pending.append(item->childItems());
    }
    return found;
}

int playing(QQuickWindow *window)
{
    const QList<QQuickItem *> videos = shown(window, QStringLiteral("gifVideo"));
    return int(std::count_if(videos.begin(), videos.end(), [](QQuickItem *video) { return video->property("framesDrawn").toInt() > 2; }));
}

int tiles(QQuickWindow *window)
{
    return int(shown(window, QStringLiteral("gifTile_")).size());
}

// Milliseconds from `change` on the GUI thread until the render thread has
// swapped the first frame that holds it onto the screen: one synchronised
// after the change (the GUI thread waits for every synchronisation, so none
// begins during the change). A frame already on its way is not counted.
template<typename Change>
double untilFrameOnScreen(QQuickWindow *window, Change change)
{
    std::atomic<bool> synchronised = false;
    std::atomic<qint64> swapped = -1;
    QElapsedTimer timer;
    QObject context;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, &context, [&] { synchronised = true; }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        qint64 none = -1;
        if (synchronised)
            swapped.compare_exchange_strong(none, timer.nsecsElapsed());
    }, Qt::DirectConnection);
    timer.start();
    change();
    window->update();
    if (!QTest::qWaitFor([&] { return swapped.load() >= 0; }, 120000))
        qFatal("no frame");
    return double(swapped.load()) / 1e6;
}

// The frames of a shown picker over `results`, once every preview is up.
std::vector<double> frames(AppDriver &app, FixedGifs &gifs, const GifResults &results, bool videos, int samples)
{
    gifs.shown = results;
    QQmlComponent component(&app.application().engine());
    component.setData(scene, QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window || !QTest::qWaitForWindowExposed(window.get()))
        qFatal("bench_gif_previews: the window was not shown: %s", qPrintable(component.errorString()));
    if (!QTest::qWaitFor([&] { return tiles(window.get()) == kPreviews; }, 30000))
        qFatal("bench_gif_previews: %d of %d cells shown", tiles(window.get()), kPreviews);
    if (videos && !QTest::qWaitFor([&] { return playing(window.get()) == kPreviews; }, 60000))
        qFatal("bench_gif_previews: %d of %d previews playing", playing(window.get()), kPreviews);
    bench::requireCount("bench_gif_previews: previews playing", playing(window.get()), videos ? kPreviews : 0);
    QTest::qWait(300);
    const auto flip = [&] { window->setProperty("flip", !window->property("flip").toBool()); };
    std::vector<double> times;
    for (int sample = 0; sample < samples; ++sample)
        times.push_back(untilFrameOnScreen(window.get(), flip));
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    QTemporaryDir dir;
    const auto gifs = std::make_shared<FixedGifs>();
    AppDriver app(dir.filePath(QStringLiteral("app.sqlite")), [gifs](ProviderContainer &container) {
        container.overrideWith(gifSourceProvider, [gifs](Ref &) { return std::static_pointer_cast<GifSource>(gifs); });
    });
    const GifResults still = previews(stills(dir));
    const GifResults moving = previews(clips(dir));
    const int samples = bench::samples(200);
    // Stills first and last: the machine's load drifting shows in neither.
    std::vector<double> stillFrames = frames(app, *gifs, still, false, samples / 2);
    const std::vector<double> videoFrames = frames(app, *gifs, moving, true, samples);
    const std::vector<double> later = frames(app, *gifs, still, false, samples - samples / 2);
    stillFrames.insert(stillFrames.end(), later.begin(), later.end());

    const double median = bench::percentile(videoFrames, 50) / bench::percentile(stillFrames, 50);
    const double tail = bench::percentile(videoFrames, 95) / bench::percentile(stillFrames, 95);
    std::printf("change to its frame on screen with %d previews playing: median %.2f ms, 95th %.2f ms; with %d stills: median %.2f ms, 95th %.2f ms (%d samples each)\n",
                kPreviews, bench::percentile(videoFrames, 50), bench::percentile(videoFrames, 95), kPreviews, bench::percentile(stillFrames, 50),
                bench::percentile(stillFrames, 95), samples);
    bench::reportAtMost("GIF grid: change to its frame on screen, 30 previews playing / 30 stills (median)", median, 2.0, "at most 2");
    bench::reportAtMost("GIF grid: change to its frame on screen, 30 previews playing / 30 stills (95th percentile)", tail, 3, "at most 3");
    return 0;
}
