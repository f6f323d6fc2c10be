// The room list screen's list with 5,000 rooms in a real window (run it
// under a display, e.g. scripts/headless). In one run, against the same
// ListView with a bare text delegate over the same rows: the time from
// creating the list to its first frame, and the longest frame while the list
// scrolls from top to bottom in steps of one screen. The rows have no
// pictures (their initials stand in), so that no network lookup plays a part.
// Goals: first frame at most 2x the bare list; longest scrolling frame at
// most 2x the bare list's.
// Run by hand: scripts/headless build/bin/bench_room_list_view

#include "app/application.h"
#include "database/database_provider.h"
#include "features/rooms/presentation/models/room_list_entries_model.h"

#include "bench_report.h"

#include <QElapsedTimer>
#include <QQmlExtensionPlugin>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;

namespace {

constexpr int kRooms = 5000;
constexpr int kRuns = 5;

QList<OstrelRoomSummary> rooms()
{
    QList<OstrelRoomSummary> rows;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < kRooms; ++i) {
        rows.append({.roomId = QStringLiteral("!room%1:bench").arg(i),
                     .displayName = QStringLiteral("Room number %1").arg(i),
                     .lastMessagePreview = QStringLiteral("The plans for the week, part %1").arg(i),
                     .lastMessageSender = QStringLiteral("Someone"),
                     .lastMessageTimestamp = now.addSecs(-60 * i),
                     .unreadCount = i % 7 == 0 ? i % 1200 : 0,
                     .isEncrypted = i % 2 == 0,
                     .protocol = QStringLiteral("matrix")});
    }
    return rows;
}

const char *const fullDelegate = R"(
    RoomListEntryRow {
        width: ListView.view.width
        listHeight: ListView.view.height
    })";

const char *const bareDelegate = R"(
    Text {
        required property string displayName
        width: ListView.view.width
        height: 72
        text: displayName
    })";

struct Figures
{
    double firstFrameMs = 0;
    double longestScrollFrameMs = 0;
};

Figures measure(QQmlEngine &engine, RoomListEntriesModel &model, const char *delegate)
{
    engine.rootContext()->setContextProperty(QStringLiteral("benchModel"), &model);
    QQmlComponent component(&engine);
    component.setData(QByteArray(R"(
        import QtQuick
        import Ostrel
        Window {
            width: 400; height: 800
            property alias list: list
            ListView {
                id: list
                anchors.fill: parent
                reuseItems: true
                model: benchModel
                delegate: )") + delegate + "\n}\n}\n",
                      QUrl(QStringLiteral("qrc:/bench/RoomListView.qml")));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QObject> root(component.create());
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { drawn = true; });
    window->show();
    while (!drawn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Figures figures;
    figures.firstFrameMs = timer.nsecsElapsed() / 1e6;

    auto *list = root->property("list").value<QQuickItem *>();
    const double end = list->property("contentHeight").toDouble() - list->height();
    QElapsedTimer frame;
    frame.start();
    double longest = 0;
    for (double y = 0; y <= end; y += list->height()) {
        drawn = false;
        frame.restart();
        list->setProperty("contentY", y);
        window->update();
        while (!drawn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, frame.nsecsElapsed() / 1e6);
    }
    figures.longestScrollFrameMs = longest;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    // Frames drawn on this thread, one per request: times without the
    // render thread's scheduling in them.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    ProviderContainer container;
    container.overrideWith(ostrelDatabaseProvider, [path = dir.filePath(QStringLiteral("bench.sqlite"))](Ref &ref) {
        auto database = makeValue<OstrelDatabase>(path);
        ref.onDispose([database = database.get()] { database->close(); });
        return database;
    });
    Application application(container);

    RoomListLayout layout;
    layout.rooms = rooms();
    RoomListScreenState state(layout, QStringLiteral("Chats"), 0);
    RoomListEntriesModel model;
    model.setSource(&state);

    // Alternating runs after one of each to load the components.
    measure(application.engine(), model, fullDelegate);
    measure(application.engine(), model, bareDelegate);
    std::vector<double> firstRatios;
    // The longest scrolling frame of all runs, of each side.
    double longestFull = 0;
    double longestBare = 0;
    const int runs = bench::samples(kRuns);
    for (int run = 0; run < runs; ++run) {
        const Figures bare = measure(application.engine(), model, bareDelegate);
        const Figures full = measure(application.engine(), model, fullDelegate);
        firstRatios.push_back(full.firstFrameMs / bare.firstFrameMs);
        longestFull = std::max(longestFull, full.longestScrollFrameMs);
        longestBare = std::max(longestBare, bare.longestScrollFrameMs);
        std::printf("run %d: first frame %.1f ms vs bare %.1f ms; longest scrolling frame %.1f ms vs bare %.1f ms\n", run,
                    full.firstFrameMs, bare.firstFrameMs, full.longestScrollFrameMs, bare.longestScrollFrameMs);
    }
    std::sort(firstRatios.begin(), firstRatios.end());
    std::printf("first frame: %.2fx the bare list (median; goal at most 2x)\n", firstRatios[runs / 2]);
    std::printf("longest scrolling frame of all runs: %.1f ms, %.2fx the bare list's %.1f ms (goal at most 2x)\n", longestFull,
                longestFull / longestBare, longestBare);
    bench::reportAtMost("room list view: first frame / bare list", firstRatios[runs / 2], 2, "at most 2");
    bench::reportAtMost("room list view: longest scrolling frame of all runs / bare list's", longestFull / longestBare, 2, "at most 2");
    return 0;
}
