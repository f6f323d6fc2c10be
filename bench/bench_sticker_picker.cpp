// The sticker picker's grid over 200 packs of 120 stickers in a real window
// of 400 by 800 (run it under a display, e.g. scripts/headless). In one run,
// against a bare GridView of the same cells, each an Image of a sticker file
// of the same kind: the time from creating the view until the visible cells
// show their pictures, the same after switching to another pack, and the
// longest frame while the biggest pack scrolls from top to bottom a few
// rows a frame. Every measurement shows files that no earlier one showed,
// so that the image cache serves neither side.
// Goals: opening and switching at most 2x the bare grid; every scrolling
// frame under 16 ms.
// Run by hand: scripts/headless build/bin/bench_sticker_picker

#include "app/application.h"
#include "database/database_provider.h"
#include "features/emoji/presentation/providers/sticker_picker_state.h"

#include "bench_report.h"
#include "features/accounts/account_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;

namespace {

constexpr int kPacks = 200;
constexpr int kStickers = 120;
constexpr int kRuns = 5;
// Packs switched to in each measurement, after the one it opens on.
constexpr int kSwitches = 4;
constexpr int kPictureSize = 192;

// The files of one pack: stickers of one colour with their number drawn on.
QStringList writePackFiles(const QString &directory, int set)
{
    QDir().mkpath(directory);
    QStringList paths;
    QImage picture(kPictureSize, kPictureSize, QImage::Format_ARGB32);
    for (int i = 0; i < kStickers; ++i) {
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QRadialGradient gradient(kPictureSize / 2.0, kPictureSize / 2.0, kPictureSize / 2.0);
        gradient.setColorAt(0, QColor::fromHsv((set * 37 + i * 3) % 360, 200, 255));
        gradient.setColorAt(1, QColor::fromHsv((set * 37 + i * 3 + 90) % 360, 255, 120));
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(picture.rect().adjusted(8, 8, -8, -8));
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setPixelSize(64);
        painter.setFont(font);
        painter.drawText(picture.rect(), Qt::AlignCenter, QString::number(i));
        painter.end();
        const QString path = directory + QStringLiteral("/%1.png").arg(i);
        picture.save(path);
        paths << path;
    }
    return paths;
}

// Hands out packs of files that were never shown.
class FreshFiles
{
public:
    explicit FreshFiles(QString root) : m_root(std::move(root)) {}
    QStringList next()
    {
        const int set = m_sets++;
        return writePackFiles(m_root + QStringLiteral("/set%1").arg(set), set);
    }

private:
    QString m_root;
    int m_sets = 0;
};

std::vector<CustomEmojisCompanion> stickersOf(qint64 pack, const QStringList &paths)
{
    std::vector<CustomEmojisCompanion> rows;
    for (int i = 0; i < paths.size(); ++i)
        rows.push_back({.packId = pack, .shortcode = QStringLiteral("pack%1_%2").arg(pack).arg(i), .localPath = paths.at(i),
                        .mimeType = QStringLiteral("image/png"), .width = 512, .height = 512, .usage = QStringLiteral("sticker")});
    return rows;
}

// 200 packs; those at positions 1 to `freshPacks` with files of their own,
// the rest sharing one set. Answers the packs' ids in their order.
std::vector<qint64> fill(EmojiDao &dao, FreshFiles &files, int freshPacks)
{
    const QStringList shared = files.next();
    std::vector<qint64> ids;
    for (int position = 0; position < kPacks; ++position) {
        const qint64 pack = QCoro::waitFor(dao.insertPack({.name = QStringLiteral("Pack %1").arg(position), .source = QStringLiteral("telegram"),
                                                           .sourceId = QStringLiteral("pack_%1").arg(position), .sortOrder = position}));
        const bool fresh = position >= 1 && position <= freshPacks;
        QCoro::waitFor(dao.insertEmojis(stickersOf(pack, fresh ? files.next() : shared)));
        ids.push_back(pack);
    }
    return ids;
}

void waitUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 120000)
            qFatal("the grid did not show its pictures");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void collectImages(QQuickItem *item, QList<QQuickItem *> &images)
{
    if (!item->isVisible())
        return;
    if (QByteArray(item->metaObject()->className()) == "QQuickImage")
        images << item;
    for (QQuickItem *child : item->childItems())
        collectImages(child, images);
}

// The grid shows `count` cells and every picture inside its visible area
// has loaded.
bool picturesShown(QQuickItem *grid, int count)
{
    if (!grid || grid->property("count").toInt() != count || grid->property("cellWidth").toDouble() <= 0)
        return false;
    const QRectF area = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    const double cell = grid->property("cellWidth").toDouble();
    const int expected = 5 * std::min<int>(std::ceil(grid->height() / cell), (count + 4) / 5);
    QList<QQuickItem *> images;
    collectImages(grid, images);
    int shown = 0;
    for (QQuickItem *image : images) {
        if (!area.intersects(image->mapRectToScene(QRectF(0, 0, image->width(), image->height()))))
            continue;
        if (image->property("status").toInt() != 1) // Image.Ready
            return false;
        ++shown;
    }
    return shown >= std::min(expected, count) - 5;
}

// Milliseconds from `change` to the first frame after the grid found by
// `grid` shows its pictures.
double untilShown(const std::function<void()> &change, const std::function<QQuickItem *()> &grid)
{
    QElapsedTimer timer;
    timer.start();
    change();
    waitUntil([&] { return picturesShown(grid(), kStickers); });
    QQuickWindow *window = grid()->window();
    bool drawn = false;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] { drawn = true; });
    window->update();
    waitUntil([&] { return drawn; });
    return timer.nsecsElapsed() / 1e6;
}

// Half a row a frame, from top to bottom.
double longestScrollFrame(QQuickItem *grid)
{
    QQuickWindow *window = grid->window();
    const double end = grid->property("contentHeight").toDouble() - grid->height();
    const double step = grid->property("cellHeight").toDouble() / 2;
    double longest = 0;
    QElapsedTimer frame;
    for (double y = 0; y <= end; y += step) {
        bool drawn = false;
        QObject context;
        QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] { drawn = true; });
        frame.restart();
        grid->setProperty("contentY", y);
        window->update();
        waitUntil([&] { return drawn; });
        longest = std::max(longest, frame.nsecsElapsed() / 1e6);
    }
    return longest;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures
{
    double openMs = 0;
    double switchMs = 0; // the median of the switches
    double longestScrollFrameMs = 0;
};

std::unique_ptr<QObject> create(QQmlEngine &engine, const QByteArray &body)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Ostrel\nWindow {\n width: 400; height: 800\n") + body + "\n}\n",
                      QUrl(QStringLiteral("qrc:/bench/StickerPickerGrid.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    qobject_cast<QQuickWindow *>(root.get())->show();
    return root;
}

QQuickItem *visibleNamed(QObject *root, const QString &name)
{
    const QList<QQuickItem *> items = root->findChildren<QQuickItem *>(name);
    const auto found = std::find_if(items.begin(), items.end(), [](QQuickItem *item) { return item->isVisible(); });
    return found == items.end() ? nullptr : *found;
}

// Opens a view, switches it `switches` times, scrolls its last pack; the
// view is made by `open` and switched by `switchTo`.
Figures measure(const std::function<std::unique_ptr<QObject>()> &open, const std::function<void(QObject *, int)> &switchTo,
                const QString &gridName)
{
    std::unique_ptr<QObject> root;
    const auto grid = [&] { return root ? visibleNamed(root.get(), gridName) : nullptr; };
    Figures figures;
    figures.openMs = untilShown([&] { root = open(); }, grid);
    std::vector<double> switches;
    for (int turn = 0; turn < kSwitches; ++turn)
        switches.push_back(untilShown([&] { switchTo(root.get(), turn); }, grid));
    figures.switchMs = median(switches);
    figures.longestScrollFrameMs = longestScrollFrame(grid());
    return figures;
}

const char *const bareGrid = R"(
    property var paths: []
    property rect area
    GridView {
        id: bare
        objectName: "bareGrid"
        x: area.x; y: area.y; width: area.width; height: area.height
        clip: true
        reuseItems: true
        leftMargin: 8
        rightMargin: 8
        cellWidth: Math.floor((width - leftMargin - rightMargin) / 5)
        cellHeight: cellWidth
        model: paths
        delegate: Item {
            required property string modelData
            width: bare.cellWidth
            height: bare.cellHeight
            Image {
                anchors.fill: parent
                anchors.margins: 4
                source: "file://" + modelData
                sourceSize: Qt.size(parent.width * 2, parent.height * 2)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
        }
    })";

} // namespace

int main(int argc, char **argv)
{
    // Frames drawn on this thread, one per request: times without the
    // render thread's scheduling in them.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const std::unique_ptr<ProviderContainer> container = testing::containerOver(dir.filePath(QStringLiteral("bench.sqlite")));
    Application application(*container);
    QQmlEngine &engine = application.engine();
    EmojiDao &dao = container->read(ostrelDatabaseProvider)->emojiDao();

    const int runs = bench::samples(kRuns);
    // One measurement of each side to load the components, then the runs.
    const int measurements = runs + 1;
    FreshFiles files(dir.filePath(QStringLiteral("stickers")));
    std::vector<qint64> packs = fill(dao, files, measurements * kSwitches);
    bench::requireCount("packs", qint64(QCoro::waitFor(dao.getAllPacks()).size()), kPacks);
    bench::requireCount("stickers of a pack", qint64(QCoro::waitFor(dao.getEmojisForPack(packs.back())).size()), kStickers);

    int measurement = 0;
    QRectF gridArea;
    // The picker opens on its first pack: a new first pack with files of
    // its own for each measurement, the strip keeping its 200 packs.
    const auto picker = [&] {
        QCoro::waitFor(dao.deletePack(packs.front()));
        const qint64 first = QCoro::waitFor(dao.insertPack({.name = QStringLiteral("First %1").arg(measurement), .source = QStringLiteral("telegram"),
                                                            .sourceId = QStringLiteral("first_%1").arg(measurement), .sortOrder = -1 - measurement}));
        QCoro::waitFor(dao.insertEmojis(stickersOf(first, files.next())));
        packs.front() = first;
        const int base = measurement * kSwitches;
        const Figures figures = measure([&] { return create(engine, "StickerPicker { anchors.fill: parent; showHandle: true }"); },
                                        [base](QObject *root, int turn) { root->findChild<StickerPickerState *>()->setSelectedIndex(base + turn + 1); },
                                        QStringLiteral("stickerPackGrid"));
        return figures;
    };
    const auto bare = [&] {
        std::vector<QStringList> sets;
        for (int set = 0; set <= kSwitches; ++set)
            sets.push_back(files.next());
        return measure([&] {
            std::unique_ptr<QObject> root = create(engine, bareGrid);
            root->setProperty("area", gridArea);
            root->setProperty("paths", sets.front());
            return root;
        }, [&sets](QObject *root, int turn) { root->setProperty("paths", sets.at(turn + 1)); }, QStringLiteral("bareGrid"));
    };

    // The bare grid takes the place and size of the picker's.
    {
        std::unique_ptr<QObject> root = create(engine, "StickerPicker { anchors.fill: parent }");
        waitUntil([&] { return visibleNamed(root.get(), QStringLiteral("stickerPackGrid")) != nullptr; });
        QQuickItem *grid = visibleNamed(root.get(), QStringLiteral("stickerPackGrid"));
        gridArea = grid->mapRectToScene(QRectF(0, 0, grid->width(), grid->height()));
    }

    std::vector<double> openRatios;
    std::vector<double> switchRatios;
    std::vector<double> longestFrames;
    std::vector<double> longestBareFrames;
    for (; measurement < measurements; ++measurement) {
        const Figures bareFigures = bare();
        const Figures full = picker();
        if (measurement == 0)
            continue;
        openRatios.push_back(full.openMs / bareFigures.openMs);
        switchRatios.push_back(full.switchMs / bareFigures.switchMs);
        longestFrames.push_back(full.longestScrollFrameMs);
        longestBareFrames.push_back(bareFigures.longestScrollFrameMs);
        std::printf("run %d: open %.1f ms vs bare %.1f ms; switch %.1f ms vs bare %.1f ms; longest scrolling frame %.1f ms vs bare %.1f ms\n",
                    measurement, full.openMs, bareFigures.openMs, full.switchMs, bareFigures.switchMs, full.longestScrollFrameMs,
                    bareFigures.longestScrollFrameMs);
    }
    const double slowestFrame = *std::max_element(longestFrames.begin(), longestFrames.end());
    const double slowestBareFrame = *std::max_element(longestBareFrames.begin(), longestBareFrames.end());
    std::printf("opening: %.2fx the bare grid (median; goal at most 2x)\n", median(openRatios));
    std::printf("switching packs: %.2fx the bare grid (median; goal at most 2x)\n", median(switchRatios));
    std::printf("longest scrolling frame of all runs: %.1f ms (goal under 16 ms), %.2fx the bare grid's %.1f ms\n", slowestFrame,
                slowestFrame / slowestBareFrame, slowestBareFrame);
    bench::reportAtMost("sticker picker: opening / bare grid", median(openRatios), 2, "at most 2");
    bench::reportAtMost("sticker picker: switching packs / bare grid", median(switchRatios), 2, "at most 2");
    bench::report("sticker picker: longest scrolling frame (ms)", slowestFrame, "under 16", slowestFrame < 16);
    bench::reportAtMost("sticker picker: longest scrolling frame of all runs / bare grid's", slowestFrame / slowestBareFrame, 2, "at most 2");
    return 0;
}
