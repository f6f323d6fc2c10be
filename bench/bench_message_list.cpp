// The message list of a room of 10,000 loaded messages under the display
// (Xvfb in the test set-up): the time to its first frame, the frame times of
// a programmatic scroll through 1,000 messages (in the same number of frames
// on both sides, each moving on by the same number of messages, however tall
// a row is drawn), and the time to the first
// frame when the same room is opened again; each against the same ListView
// over the same model with a bare text delegate, measured in the same run.
// Goals: first frame at most 3x the bare list's; no scrolling frame longer
// than 3x the bare list's longest; a reopening at most 3x the bare list's
// (it builds only the rows in view, however long the room). The figures are
// of a second round, after one of each has run.
// Run by hand: bench_message_list

#include "app/application.h"
#include "core/demo/demo_mode.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"

#include "bench_report.h"
#include "bench_window.h"
#include "demo_messages.h"
#include "frame_timing.h"
#include "scene_items.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml>

#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;

namespace {

constexpr int kMessages = 10000;
constexpr int kScrolledMessages = 1000;
constexpr int kScrollFrames = 320;
constexpr int kCenter = 1; // ListView.Center
const QString kRoom = QStringLiteral("demo_bench");

struct Figures
{
    double firstFrameMs = 0;
    double reopenMs = 0;
    std::vector<double> frameMs;
    double longest() const { return bench::longest(frameMs); }
    double mean() const
    {
        double sum = 0;
        for (double f : frameMs)
            sum += f;
        return sum / double(frameMs.size());
    }
    double percentile95() const { return bench::percentile(frameMs, 95); }
};

QQuickItem *listOf(QQuickWindow *window)
{
    QQuickItem *list = bench::findItem(window->contentItem(), QStringLiteral("messageList"));
    if (!list)
        qFatal("no list");
    return list;
}

Figures measure(QQuickWindow *window, bool bare)
{
    Figures figures;
    window->setProperty("bare", bare);
    figures.firstFrameMs = bench::untilNextFrame(window, [&] { window->setProperty("shown", true); });
    QQuickItem *list = listOf(window);
    // Scrolled from here as a reader would, the conversation no longer keeps
    // to its newest message.
    list->setProperty("followsNewest", false);
    const int frames = bench::shortMode() ? 10 : kScrollFrames;
    for (int frame = 1; frame <= frames; ++frame) {
        const int index = frame * kScrolledMessages / frames;
        figures.frameMs.push_back(bench::untilNextFrame(window, [&] {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, kCenter));
        }));
    }
    int shown = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, shown), Q_ARG(qreal, 20),
                              Q_ARG(qreal, list->property("contentY").toReal() + list->height() / 2));
    bench::requireAbout("bench_message_list: message scrolled to", shown, kScrolledMessages, 0.01);
    window->setProperty("shown", false);
    QTest::qWait(200);
    figures.reopenMs = bench::untilNextFrame(window, [&] { window->setProperty("shown", true); });
    window->setProperty("shown", false);
    QTest::qWait(200);
    return figures;
}

void print(const char *name, const Figures &f)
{
    std::printf("%-13s first frame %8.1f ms, reopen %8.1f ms, %zu scroll frames: mean %6.2f ms, p95 %6.2f ms, longest %6.2f ms\n", name,
                f.firstFrameMs, f.reopenMs, f.frameMs.size(), f.mean(), f.percentile95(), f.longest());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const std::unique_ptr<ProviderContainer> container = testing::containerOver(dir.filePath(QStringLiteral("bench.sqlite")));
    container->read(isDemoModeProvider)->enable();
    container->read(timelineNotifierProvider)->setDemoTimeline(kRoom, bench::roomOfMessages(kMessages));

    Application application(*container);
    std::unique_ptr<QQuickWindow> window = bench::showScene(application.engine(), bench::messageListScene);
    window->setProperty("roomId", kRoom);

    // One round of each first: the engine's and the font's first use would
    // otherwise count against whichever list came first.
    measure(window.get(), true);
    measure(window.get(), false);
    const Figures bare = measure(window.get(), true);
    const Figures rows = measure(window.get(), false);
    print("bare list", bare);
    print("message list", rows);
    std::printf("ratio first frame: %.2f (goal: at most 3)\n", rows.firstFrameMs / bare.firstFrameMs);
    std::printf("ratio longest scroll frame: %.2f (goal: at most 3); mean %.2f, p95 %.2f\n", rows.longest() / bare.longest(),
                rows.mean() / bare.mean(), rows.percentile95() / bare.percentile95());
    std::printf("ratio reopen: %.2f (goal: at most 3)\n", rows.reopenMs / bare.reopenMs);
    bench::reportAtMost("message list: first frame / bare list", rows.firstFrameMs / bare.firstFrameMs, 3, "at most 3");
    bench::reportAtMost("message list: longest scroll frame / bare list", rows.longest() / bare.longest(), 3, "at most 3");
    bench::reportAtMost("message list: reopen / bare list", rows.reopenMs / bare.reopenMs, 3, "at most 3");
    window.reset();
    return 0;
}
