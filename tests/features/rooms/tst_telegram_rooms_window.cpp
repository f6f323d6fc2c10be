// The real window with Telegram beside Matrix: a user signed in to the test
// homeserver adds a Telegram account by phone, code and password, and the
// room list shows its chats among the Matrix rooms. Telegram is the stand-in
// world loaded as a library, the way the program loads TDLib.

#include "core/router/router_provider.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/telegram/world/telegram_window_sign_in.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// The sample world's first account and its sign-in.
const QString telegramUser = QStringLiteral("tg_777000123");
const QString phone = QStringLiteral("+15550001111");
const QString code = QStringLiteral("12345");
const QString password = QStringLiteral("secret");

QStringList shownRoomNames(AppDriver &app)
{
    QStringList names;
    for (QQuickItem *name : app.items(QStringLiteral("roomName"))) {
        if (name->isVisible())
            names << name->property("text").toString();
    }
    return names;
}

} // namespace

class TelegramRoomsWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void cleanup() { forgetTelegramAccount(telegramUser); }

    void addingTelegramShowsItsChatsBesideTheMatrixRooms()
    {
        SKIP_WITHOUT_HOMESERVER();
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the library cannot be loaded the program's way under AddressSanitizer");
#endif
        QDir(supportDirectory()).removeRecursively();
        const TestUser alice = registerUser(QStringLiteral("tgwindowalice"));
        const std::unique_ptr<matrix::MatrixClient> carol =
            loggedInClient(m_dir, QStringLiteral("carol.sqlite"), registerUser(QStringLiteral("tgwindowcarol")));
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Matrix lounge");
        options.invite = {alice.userId()};
        const QString lounge = await(carol->createRoom(options));

        // The other side of the world's chats writes through its inbox.
        const QString inbox = m_dir.filePath(QStringLiteral("inbox"));
        QVERIFY(QDir().mkpath(inbox));
        qputenv("OSTREL_TELEGRAM_INBOX", QFile::encodeName(inbox));
        AppDriver app(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")), useStandInLibrary);
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        app.signIn(testHomeserver().toString(), alice.localpart, alice.password);
        matrix::MatrixClient &alicesClient = *app.container().read(accountManagerProvider)->client(alice.userId());
        await(alicesClient.joinRoom(lounge));
        await(carol->room(lounge)->sender().sendText(QStringLiteral("Welcome to the lounge")));
        QVERIFY(QTest::qWaitFor([&] { return shownRoomNames(app).contains(QStringLiteral("Matrix lounge")); }, 20000));

        // Adding the Telegram account, as from the account switcher.
        app.container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
        QVERIFY(signInToTelegram(app, phone, code, password));

        // The sample world's chats (private, groups, channels) among the
        // Matrix room, by activity.
        const auto telegramNamesShown = [&] {
            QStringList names;
            for (const OstrelRoomSummary &row : app.container().read(roomListProvider)->rooms()) {
                if (row.protocol == QLatin1String("telegram") && shownRoomNames(app).contains(row.displayName))
                    names << row.displayName;
            }
            return names;
        };
        QVERIFY2(QTest::qWaitFor([&] { return telegramNamesShown().size() >= 5 && shownRoomNames(app).contains(QStringLiteral("Matrix lounge")); }, 20000),
                 qPrintable(shownRoomNames(app).join(", ")));
        const QList<OstrelRoomSummary> rows = app.container().read(roomListProvider)->rooms();
        QCOMPARE(std::count_if(rows.begin(), rows.end(), [](const OstrelRoomSummary &row) { return row.protocol == "telegram"; }), 28);
        QCOMPARE(rows.first().roomId, lounge);
        app.screenshot(QStringLiteral("telegram-rooms"));

        QFile message(inbox + QStringLiteral("/1.json"));
        QVERIFY(message.open(QIODevice::WriteOnly));
        message.write(R"({"account":0,"chat_id":103,"text":"Are you coming to the talk tonight?"})");
        message.close();
        QVERIFY(QTest::qWaitFor([&] { return app.container().read(roomListProvider)->rooms().first().roomId == QStringLiteral("tg_103"); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return shownRoomNames(app).contains(QStringLiteral("Katherine Johnson")); }, 5000));
    }
};

QTEST_MAIN(TelegramRoomsWindowTest)
#include "tst_telegram_rooms_window.moc"
