// The room list in the real window, signed in to the test homeserver.

#include "features/accounts/app_driver.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

class RoomListScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheSignedInAccountsRoomsNewestFirst()
    {
        SKIP_WITHOUT_HOMESERVER();
        QTemporaryDir dir;
        const TestUser reader = registerUser(QStringLiteral("screenreader"));
        const std::unique_ptr<matrix::MatrixClient> writer = loggedInClient(dir, QStringLiteral("writer.sqlite"), registerUser(QStringLiteral("screenwriter")));
        const std::unique_ptr<matrix::MatrixClient> readerElsewhere = loggedInClient(dir, QStringLiteral("reader.sqlite"), reader);
        for (const QString &name : {QStringLiteral("Garden club"), QStringLiteral("Release planning")}) {
            matrix::directory_requests::CreateRoomOptions options;
            options.name = name;
            options.invite = {reader.userId()};
            const QString roomId = await(writer->createRoom(options));
            await(readerElsewhere->joinRoom(roomId));
            QVERIFY(waitForRoom(*writer, roomId, matrix::Membership::Join));
            await(writer->room(roomId)->sender().sendText(QStringLiteral("News from ") + name));
        }

        AppDriver app(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app.type(QStringLiteral("homeserverField"), testHomeserver().toString());
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        app.type(QStringLiteral("usernameField"), reader.localpart);
        app.type(QStringLiteral("passwordField"), reader.password);
        app.click(QStringLiteral("signInButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));

        QQuickItem *list = app.waitFor(QStringLiteral("roomList"));
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 2, 20000);
        auto *model = list->property("model").value<QAbstractItemModel *>();
        const int nameRole = model->roleNames().key("displayName");
        QTRY_COMPARE_WITH_TIMEOUT(model->index(0, 0).data(nameRole).toString(), QStringLiteral("Release planning"), 10000);
        QCOMPARE(model->index(1, 0).data(nameRole).toString(), QStringLiteral("Garden club"));
        app.screenshot(QStringLiteral("room-list-signed-in"));

        await(readerElsewhere->dispose());
        await(writer->dispose());
    }
};

QTEST_MAIN(RoomListScreenTest)
#include "tst_room_list_screen.moc"
