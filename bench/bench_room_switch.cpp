// Switching rooms in the whole program's window (1280 wide, under Xvfb in
// the test set-up) over a generated account of the test homeserver: 30
// rooms, two of which hold 200 messages from five other people (display
// names of their own, bodies of 4 to 40 words, some formatted, some with a
// link), as the homeserver serves them. From the click on a room's row in
// the room list to the first frame that shows its chat screen with its
// messages, between those two rooms. Against the same switch in a bare
// ListView over the same two rooms' messages (a text line a row), from
// setting its room to its next frame, in the same run. Each figure is the
// median of the switches, both sides switching alike.
// Goal: at most 3.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_room_switch

#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"

#include "bench_report.h"
#include "bench_window.h"
#include "frame_timing.h"
#include "generated_account.h"
#include "program_start.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml>

#include <cstdio>
#include <utility>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using ostrel::testing::AppDriver;

namespace {

constexpr int kRooms = 30;
constexpr int kPeople = 5;
constexpr int kSwitches = 21;
const QStringList kSwitched{QStringLiteral("Room 0"), QStringLiteral("Room 1")};

int messagesPerRoom()
{
    return bench::shortMode() ? 60 : 200;
}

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

// The room list's row named `name`, brought into view: the centre of its
// item, and the key of its conversation.
std::pair<QPoint, QString> rowOf(AppDriver &app, const QString &name)
{
    QQuickItem *list = app.waitFor(QStringLiteral("roomList"));
    auto *model = list ? list->property("model").value<QAbstractItemModel *>() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(model->roleNames().key("displayName")).toString() != name)
            continue;
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* ListView.Contain */));
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        QQuickItem *shown = item ? item->findChild<QQuickItem *>(QStringLiteral("room_") + name) : nullptr;
        if (shown)
            return {shown->mapToScene(QPointF(shown->width() / 2, shown->height() / 2)).toPoint(),
                    index.data(model->roleNames().key("conversationKey")).toString()};
    }
    std::fprintf(stderr, "bench_room_switch: no row of %s in the room list\n", qPrintable(name));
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
        const std::pair<QPoint, QString> room = rowOf(app, kSwitched.at(n % 2));
        app.activate();
        const double ms = bench::untilShownFrame(app.window(), [&] { QTest::mouseClick(app.window(), Qt::LeftButton, {}, room.first); }, [&] {
            QQuickItem *list = app.item(QStringLiteral("messageList"));
            return list && roomOfList(list) == room.second && list->property("count").toInt() > 0;
        }, "the room", 60000);
        if (n > 0) // the first opens a room from the empty pane
            times.push_back(ms);
    }
    // The room shown lists every message the program holds of it.
    QQuickItem *list = app.item(QStringLiteral("messageList"));
    const std::shared_ptr<RoomMessages> messages = app.container().read(timelineProvider, roomOfList(list));
    const int held = messages ? messages->count() : 0;
    bench::requireCount("bench_room_switch: messages in the list of the room shown", list ? list->property("count").toInt() : 0, held);
    if (held == 0) {
        std::fprintf(stderr, "bench_room_switch: the room shown holds no messages\n");
        std::exit(1);
    }
    std::printf("messages in the room shown: %d\n", held);
    return times;
}

std::vector<double> bareSwitches(QQmlEngine &engine, const QStringList &roomIds, int switches)
{
    std::unique_ptr<QQuickWindow> window = bench::showScene(engine, bareScene);
    std::vector<double> times;
    for (int n = 0; n <= switches; ++n) {
        const double ms = bench::untilShownFrame(window.get(), [&] { window->setProperty("roomId", roomIds.at(n % 2)); }, [] { return true; },
                                                 "the bare list's room", 60000);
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
    const QUrl homeserver = bench::testHomeserverOrSkip();
    QTemporaryDir dir;
    const QString databasePath = dir.filePath(QStringLiteral("ostrel_app.sqlite"));
    const bench::GeneratedAccount account = bench::generateAccount(homeserver, kRooms, 3);
    bench::addConversation(homeserver, account, account.roomIds.mid(0, kSwitched.size()), kPeople, messagesPerRoom());
    bench::storeAccount([databasePath] { return databasePath; }, homeserver, account);
    const std::unique_ptr<AppDriver> app = bench::startProgram(databasePath, kRooms, "bench_room_switch");
    const QStringList roomIds{rowOf(*app, kSwitched.at(0)).second, rowOf(*app, kSwitched.at(1)).second};

    const int switches = bench::samples(kSwitches);
    // Each side once first: the first use of the components is no switch.
    programSwitches(*app, 2);
    bareSwitches(app->application().engine(), roomIds, 2);
    const double program = bench::percentile(programSwitches(*app, switches), 50);
    const double bare = bench::percentile(bareSwitches(app->application().engine(), roomIds, switches), 50);
    std::printf("room switch, click to chat drawn: %.1f ms; bare list switch: %.1f ms (medians of %d)\n", program, bare, switches);
    std::printf("ratio: %.2f (goal: at most 3)\n", program / bare);
    bench::reportAtMost("room switch: click to chat drawn / bare list switch", program / bare, 3, "at most 3");
    return 0;
}
