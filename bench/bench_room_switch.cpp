// Switching rooms in the whole program's window (the demo account, 1280
// wide, under Xvfb in the test set-up): from the click on a room's row in
// the room list to the first frame that shows its chat screen with its
// messages, between two rooms of 2,000 messages each. Against the same
// switch in a bare ListView over the same two rooms' messages (a text line a
// row), from setting its room to its next frame, in the same run. Each
// figure is the median of the switches, both sides switching alike.
// Goal: at most 3.
// Run by hand: bench_room_switch

#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"

#include "bench_report.h"
#include "bench_window.h"
#include "demo_messages.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using ostrel::testing::AppDriver;

namespace {

constexpr int kMessages = 2000;
constexpr int kSwitches = 21;
const QStringList kRooms{QStringLiteral("demo_general"), QStringLiteral("demo_alice")};

const QByteArray bareScene = R"(
import QtQuick
import Ostrel

Window {
    width: 800
    height: 800
    visible: true
    property alias roomId: room.roomId
    ChatRoom { id: room }
    ListView {
        anchors.fill: parent
        model: room.messages
        verticalLayoutDirection: ListView.BottomToTop
        delegate: Text { width: ListView.view.width; text: model.body; wrapMode: Text.Wrap }
    }
}
)";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Milliseconds from `change` to the first frame drawn once `shown` holds,
// to a frame's precision.
template<typename Change, typename Shown>
double untilShown(QQuickWindow *window, Change change, Shown shown)
{
    double at = -1;
    QElapsedTimer timer;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        if (at < 0 && shown())
            at = double(timer.nsecsElapsed()) / 1e6;
    });
    timer.start();
    change();
    // Frames keep coming, so that the first one after the room shows is not
    // left waiting for the scene to change again.
    if (!QTest::qWaitFor([&] {
            window->update();
            return at >= 0;
        }, 60000)) {
        std::fprintf(stderr, "bench_room_switch: the room was never shown\n");
        std::exit(1);
    }
    return at;
}

// The centre of the room list's row of `roomId`, brought into view.
QPoint rowOf(AppDriver &app, const QString &roomId)
{
    QQuickItem *list = app.waitFor(QStringLiteral("roomList"));
    auto *model = list ? list->property("model").value<QAbstractItemModel *>() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(model->roleNames().key("roomId")).toString() != roomId)
            continue;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* ListView.Contain */));
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        const QString name = index.data(model->roleNames().key("displayName")).toString();
        QQuickItem *shown = item ? item->findChild<QQuickItem *>(QStringLiteral("room_") + name) : nullptr;
        if (shown)
            return shown->mapToScene(QPointF(shown->width() / 2, shown->height() / 2)).toPoint();
    }
    std::fprintf(stderr, "bench_room_switch: no row of %s in the room list\n", qPrintable(roomId));
    std::exit(1);
}

// The room of the chat screen that holds the message list.
QString roomOfList(QQuickItem *list)
{
    for (QQuickItem *item = list; item; item = item->parentItem()) {
        if (auto *room = item->property("chatRoom").value<QObject *>())
            return room->property("roomId").toString();
    }
    return {};
}

std::vector<double> programSwitches(AppDriver &app, int switches)
{
    std::vector<double> times;
    for (int n = 0; n <= switches; ++n) {
        const QString roomId = kRooms.at(n % 2);
        const QPoint row = rowOf(app, roomId);
        app.activate();
        const double ms = untilShown(app.window(), [&] { QTest::mouseClick(app.window(), Qt::LeftButton, {}, row); }, [&] {
            QQuickItem *list = app.item(QStringLiteral("messageList"));
            return list && roomOfList(list) == roomId && list->property("count").toInt() > 0;
        });
        if (n > 0) // the first opens a room from the empty pane
            times.push_back(ms);
    }
    QQuickItem *list = app.item(QStringLiteral("messageList"));
    bench::requireCount("bench_room_switch: messages in the room shown", list ? list->property("count").toInt() : 0, kMessages);
    return times;
}

std::vector<double> bareSwitches(QQmlEngine &engine, int switches)
{
    std::unique_ptr<QQuickWindow> window = bench::showScene(engine, bareScene);
    std::vector<double> times;
    for (int n = 0; n <= switches; ++n) {
        const QString roomId = kRooms.at(n % 2);
        const double ms = untilShown(window.get(), [&] { window->setProperty("roomId", roomId); }, [] { return true; });
        if (n > 0)
            times.push_back(ms);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication application(argc, argv);
    QTemporaryDir dir;
    AppDriver app(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
    app.signInToDemo();
    for (const QString &roomId : kRooms)
        app.container().read(timelineNotifierProvider)->setDemoTimeline(roomId, bench::roomOfMessages(kMessages));
    app.window()->resize(1280, 800);
    if (!QTest::qWaitFor([&] { return app.window()->width() == 1280; }, 10000))
        qFatal("the window was not resized");

    const int switches = bench::samples(kSwitches);
    // Each side once first: the first use of the components is no switch.
    programSwitches(app, 2);
    bareSwitches(app.application().engine(), 2);
    const double program = median(programSwitches(app, switches));
    const double bare = median(bareSwitches(app.application().engine(), switches));
    std::printf("room switch, click to chat drawn: %.1f ms; bare list switch: %.1f ms (medians of %d)\n", program, bare, switches);
    std::printf("ratio: %.2f (goal: at most 3)\n", program / bare);
    bench::reportAtMost("room switch: click to chat drawn / bare list switch", program / bare, 3, "at most 3");
    return 0;
}
