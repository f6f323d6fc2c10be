// The real window with Telegram beside Matrix: a user signed in to the test
// homeserver adds a Telegram account by phone, code and password, and the
// room list shows its chats among the Matrix rooms. Telegram is the stand-in
// world loaded as a library, the way the program loads TDLib.

#include "core/router/router_provider.h"
#include "core/theme/theme_provider.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/room_rows_drawn.h"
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
    std::unique_ptr<matrix::MatrixClient> m_carol;
    QString m_lounge;

    // Signs in to the homeserver, where the user has a room of their own,
    // then adds the world's Telegram account, as from the account switcher.
    std::unique_ptr<AppDriver> signedInToBoth(const QString &name)
    {
        QDir(supportDirectory()).removeRecursively();
        const TestUser alice = registerUser(name + QStringLiteral("alice"));
        m_carol = loggedInClient(m_dir, name + QStringLiteral("carol.sqlite"), registerUser(name + QStringLiteral("carol")));
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Matrix lounge");
        options.invite = {alice.userId()};
        m_lounge = await(m_carol->createRoom(options));

        auto app = std::make_unique<AppDriver>(m_dir.filePath(name + QStringLiteral("_app.sqlite")), useStandInLibrary);
        if (!app->waitForLocation(QStringLiteral("/login")))
            return nullptr;
        app->signIn(testHomeserver().toString(), alice.localpart, alice.password);
        matrix::MatrixClient &alicesClient = *app->container().read(accountManagerProvider)->client(alice.userId());
        await(alicesClient.joinRoom(m_lounge));
        await(m_carol->room(m_lounge)->sender().sendText(QStringLiteral("Welcome to the lounge")));
        if (!QTest::qWaitFor([&] { return shownRoomNames(*app).contains(QStringLiteral("Matrix lounge")); }, 20000))
            return nullptr;
        app->container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
        return signInToTelegram(*app, phone, code, password) ? std::move(app) : nullptr;
    }

private Q_SLOTS:
    void cleanup() { forgetTelegramAccount(telegramUser); }

    void addingTelegramShowsItsChatsBesideTheMatrixRooms()
    {
        SKIP_WITHOUT_HOMESERVER();
        // The other side of the world's chats writes through its inbox.
        const QString inbox = m_dir.filePath(QStringLiteral("inbox"));
        QVERIFY(QDir().mkpath(inbox));
        qputenv("OSTREL_TELEGRAM_INBOX", QFile::encodeName(inbox));
        const std::unique_ptr<AppDriver> signedIn = signedInToBoth(QStringLiteral("tgwindow"));
        QVERIFY(signedIn);
        AppDriver &app = *signedIn;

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
        QCOMPARE(rows.first().roomId, m_lounge);
        app.screenshot(QStringLiteral("telegram-rooms"));

        QFile message(inbox + QStringLiteral("/1.json"));
        QVERIFY(message.open(QIODevice::WriteOnly));
        message.write(R"({"account":0,"chat_id":103,"text":"Are you coming to the talk tonight?"})");
        message.close();
        QVERIFY(QTest::qWaitFor([&] { return app.container().read(roomListProvider)->rooms().first().roomId == QStringLiteral("tg_103"); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return shownRoomNames(app).contains(QStringLiteral("Katherine Johnson")); }, 5000));
    }

    // Every row of both networks keeps its parts in their places while the
    // user scrolls, the window's width changes and the theme turns; in the
    // narrow pane too, where the owning account's mark shares the preview's
    // line with the time and the badge.
    void rowsStayInOrderThroughScrollingAndResizing()
    {
        SKIP_WITHOUT_HOMESERVER();
        const std::unique_ptr<AppDriver> signedIn = signedInToBoth(QStringLiteral("tgrows"));
        QVERIFY(signedIn);
        AppDriver &app = *signedIn;
        QVERIFY(QTest::qWaitFor([&] { return app.container().read(roomListProvider)->rooms().size() >= 29; }, 20000));
        auto mode = app.container().read(themeModeProvider);
        for (const auto &[width, theme] : {std::pair{1280, ThemeMode::Light}, std::pair{800, ThemeMode::Light}, std::pair{400, ThemeMode::Dark},
                                           std::pair{1280, ThemeMode::Dark}, std::pair{800, ThemeMode::Dark}}) {
            app.window()->resize(width, 800);
            mode->setValue(theme);
            app.waitUntilDrawn();
            // The narrow window shows the list on a page of its own.
            QQuickItem *list = app.waitFor(QStringLiteral("roomList"));
            QVERIFY(list);
            // Down to the end and back, half a screen at a time.
            for (const int direction : {1, -1}) {
                for (int step = 0; step < 40; ++step) {
                    const qreal start = list->property("originY").toReal();
                    const qreal end = start + list->property("contentHeight").toReal() - list->height();
                    const qreal at = list->property("contentY").toReal();
                    if ((direction > 0 && at >= end) || (direction < 0 && at <= start))
                        break;
                    list->setProperty("contentY", std::clamp(at + direction * list->height() / 2, start, std::max(start, end)));
                    app.waitUntilDrawn();
                    const QString misdrawn = misdrawnRow(app);
                    QVERIFY2(misdrawn.isEmpty(), qPrintable(QStringLiteral("at %1 px: %2").arg(width).arg(misdrawn)));
                }
            }
        }
    }
};

QTEST_MAIN(TelegramRoomsWindowTest)
#include "tst_telegram_rooms_window.moc"
