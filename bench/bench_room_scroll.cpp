// Scrolling a long room in the real chat screen: the whole program's window
// (1280 wide, under Xvfb in the test set-up) on rooms of the test
// homeserver with 400 messages, every eighth a picture, of which the client
// holds only the newest after its first sync. The reader goes from the
// newest message to the 300th older one in 240 frames, each moving on by the
// same number of messages, while the older pages are fetched from the server
// as the view nears the top. Against a bare ListView (a text line a row)
// over the same room's messages, once loaded, taking the same steps in the
// same number of frames; three rooms alike, each scrolled in the chat screen
// and then in the bare list. Figures: the longest frame of all as a ratio to
// the bare list's longest of all (goal: at most 3), the 95th percentiles'
// ratio beside it.
// Run by hand, with the test homeserver started:
//   OSTREL_TEST_HOMESERVER=... scripts/headless build/bin/bench_room_scroll

#include "features/chat/chat_window_support.h"
#include "support/png.h"

#include "bench_report.h"
#include "bench_window.h"
#include "frame_timing.h"
#include "generated_account.h"
#include "program_start.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using ostrel::testing::AppDriver;

namespace {

using bench::longest;
using bench::percentile;

constexpr int kMessages = 400;
constexpr int kScrolledMessages = 300;
constexpr int kFrames = 240;
constexpr int kRounds = 3;
constexpr int kPictureEvery = 8;
constexpr int kCenter = 1; // ListView.Center

const QByteArray bareScene = R"(
import QtQuick
import Ostrel

Window {
    width: 1280
    height: 800
    visible: true
    property alias roomId: room.roomId
    ChatRoom { id: room }
    ListView {
        objectName: "messageList"
        anchors.fill: parent
        model: room.messages
        verticalLayoutDirection: ListView.BottomToTop
        delegate: Text { width: ListView.view.width; text: model.body; wrapMode: Text.Wrap }
    }
}
)";

// The picture's content address on the homeserver.
QString uploadPicture(const QUrl &homeserver, const bench::GeneratedAccount &account)
{
    QNetworkAccessManager network;
    QNetworkRequest request(homeserver.resolved(QUrl(QStringLiteral("/_matrix/media/v3/upload?filename=card.png"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
    request.setRawHeader("Authorization", "Bearer " + account.accessToken.toUtf8());
    QNetworkReply *reply = network.post(request, ostrel::testing::pngOf(QSize(480, 320)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString uri = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("content_uri")).toString();
    reply->deleteLater();
    return uri;
}

// A room of the account filled with `count` messages, every
// kPictureEvery-th the picture.
void fillRoom(const QUrl &homeserver, const bench::GeneratedAccount &account, const QString &roomId, const QString &picture, int count)
{
    bench::Homeserver server(homeserver);
    server.setToken(account.accessToken);
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
    // In order, a batch at a time: the room's history is as sent.
    for (int start = 0; start < count; start += bench::Homeserver::parallelRequests) {
        QStringList paths;
        QList<QJsonObject> bodies;
        for (int n = start; n < std::min(count, start + bench::Homeserver::parallelRequests); ++n) {
            paths << QStringLiteral("rooms/%1/send/m.room.message/scroll%2").arg(encoded).arg(n);
            if (n % kPictureEvery == 0)
                bodies << QJsonObject{{"msgtype", "m.image"}, {"body", QStringLiteral("card-%1.png").arg(n)}, {"url", picture},
                                      {"info", QJsonObject{{"w", 480}, {"h", 320}, {"mimetype", "image/png"}}}};
            else
                bodies << QJsonObject{{"msgtype", "m.text"},
                                      {"body", QStringLiteral("Message %1 about the release planning, the garden and the coffee machine")
                                                   .arg(n)}};
        }
        server.callAll("PUT", paths, bodies);
    }
}

// The index of the message at the middle of the list's view.
int shownIndex(QQuickItem *list)
{
    int shown = -1;
    QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, shown), Q_ARG(qreal, 40),
                              Q_ARG(qreal, list->property("contentY").toReal() + list->height() / 2));
    return shown;
}

// The times of the frames that take the list from its newest message to the
// `scrolled`-th older one, in equal steps of messages.
std::vector<double> scroll(QQuickWindow *window, QQuickItem *list, int frames, int scrolled)
{
    std::vector<double> times;
    list->setProperty("followsNewest", false);
    for (int frame = 1; frame <= frames; ++frame) {
        const int index = frame * scrolled / frames;
        times.push_back(bench::untilNextFrame(window, [&] {
            const int loaded = list->property("count").toInt();
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, std::min(index, loaded - 1)), Q_ARG(int, kCenter));
        }));
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication application(argc, argv);
    const QUrl homeserver = bench::testHomeserverOrSkip();
    const int messages = bench::shortMode() ? 160 : kMessages;
    const int scrolled = bench::shortMode() ? 120 : kScrolledMessages;
    const int frames = bench::shortMode() ? 20 : kFrames;
    const int rounds = bench::shortMode() ? 1 : kRounds;
    QTemporaryDir dir;
    const QString databasePath = dir.filePath(QStringLiteral("restored.sqlite"));
    const bench::GeneratedAccount account = bench::generateAccount(homeserver, rounds, 0);
    const QStringList roomIds = bench::joinedRooms(homeserver, account);
    bench::requireCount("bench_room_scroll: rooms of the account", roomIds.size(), rounds);
    const QString picture = uploadPicture(homeserver, account);
    for (const QString &roomId : roomIds)
        fillRoom(homeserver, account, roomId, picture, messages);
    bench::storeAccount([databasePath] { return databasePath; }, homeserver, account);

    const std::unique_ptr<AppDriver> app = bench::startProgram(databasePath, rounds, "bench_room_scroll");
    // Alternating: a room scrolled in the chat screen, paging in as it
    // goes, then the same room in the bare list.
    std::vector<double> program;
    std::vector<double> bare;
    for (const QString &roomId : roomIds) {
        if (!testing::openRoom(*app, roomId)) {
            std::fprintf(stderr, "bench_room_scroll: the room was not opened\n");
            return 1;
        }
        QQuickItem *list = app->waitFor(QStringLiteral("messageList"));
        if (!list || !QTest::qWaitFor([&] { return list->property("count").toInt() > 0; }, 60000)) {
            std::fprintf(stderr, "bench_room_scroll: the room shows no messages\n");
            return 1;
        }
        const int loadedAtStart = list->property("count").toInt();
        const std::vector<double> programRound = scroll(app->window(), list, frames, scrolled);
        // The pages still coming in may hold the view short of the message
        // named: it goes there once they are in, or the figures scrolled less.
        if (!QTest::qWaitFor([&] {
                QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, std::min(scrolled, list->property("count").toInt() - 1)),
                                          Q_ARG(int, kCenter));
                return std::abs(shownIndex(list) - scrolled) <= 1;
            }, 60000))
            std::fprintf(stderr, "bench_room_scroll: the view stands at message %d\n", shownIndex(list));
        bench::requireAbout("bench_room_scroll: message scrolled to", shownIndex(list), scrolled, 0.02);
        if (loadedAtStart >= scrolled) {
            std::fprintf(stderr, "bench_room_scroll: %d messages held at the start: nothing was paged in\n", loadedAtStart);
            return 1;
        }

        std::unique_ptr<QQuickWindow> bareWindow = bench::showScene(app->application().engine(), bareScene);
        bareWindow->setProperty("roomId", roomId);
        QQuickItem *bareList = bareWindow->findChild<QQuickItem *>(QStringLiteral("messageList"));
        if (!bareList || !QTest::qWaitFor([&] { return bareList->property("count").toInt() > scrolled; }, 30000))
            qFatal("the bare list holds %d messages, the chat screen's %d", bareList ? bareList->property("count").toInt() : -1,
                   list->property("count").toInt());
        bench::untilNextFrame(bareWindow.get(), [] {});
        const std::vector<double> bareRound = scroll(bareWindow.get(), bareList, frames, scrolled);
        std::printf("%d frames, %d messages scrolled (%d held at the start, pictures every %d): chat screen p95 %.1f ms, longest %.1f ms; "
                    "bare list p95 %.1f ms, longest %.1f ms\n",
                    frames, scrolled, loadedAtStart, kPictureEvery, percentile(programRound, 95), longest(programRound),
                    percentile(bareRound, 95), longest(bareRound));
        program.insert(program.end(), programRound.begin(), programRound.end());
        bare.insert(bare.end(), bareRound.begin(), bareRound.end());
    }

    std::printf("%d rooms: ratio longest: %.2f (goal: at most 3); p95: %.2f\n", rounds, longest(program) / longest(bare),
                percentile(program, 95) / percentile(bare, 95));
    bench::reportAtMost("room scroll with paging and pictures: longest frame of all rooms / bare list's", longest(program) / longest(bare), 3,
                        "at most 3");
    return 0;
}
