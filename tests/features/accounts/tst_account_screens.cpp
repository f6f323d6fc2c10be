// The sign-in and account screens driven through the real window, against
// the test homeserver where a server is needed.

#include "account_test_support.h"
#include "app_driver.h"
#include "database/database_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/auth/domain/demo_sign_in.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/login/auth_api.h"
#include "matrix/secure_token_store.h"
#include "matrix/store/matrix_database.h"

#include "core/theme/theme_state.h"

#include <QDir>
#include <QQmlComponent>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using matrix::test::registerUser;
using matrix::test::testHomeserver;
using matrix::test::TestUser;

namespace {

// A check that fails in a helper returns from the helper only: the test
// stops there too, rather than going on from a screen it never reached.
#define CHECKED(call) \
    do { \
        call; \
        if (QTest::currentTestFailed()) \
            return; \
    } while (false)

// A wait on the homeserver's answer, as long as the suite's other server waits.
constexpr int serverRoundTripMs = 30000;

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
}

QStringList fieldMessages(AppDriver &app)
{
    QStringList messages;
    for (auto *message : app.items(QStringLiteral("fieldMessage"))) {
        if (message->isVisible())
            messages.append(textOf(message));
    }
    return messages;
}

QString title(AppDriver &app)
{
    for (auto *page : {app.item(QStringLiteral("loginScreen")), app.item(QStringLiteral("homeserverPickerScreen"))}) {
        if (page)
            return page->property("header").value<QQuickItem *>()->property("title").toString();
    }
    return {};
}

// Signs in from the homeserver picker.
void signIn(AppDriver &app, const QString &homeserver, const QString &username, const QString &password)
{
    app.type(QStringLiteral("homeserverField"), homeserver);
    app.click(QStringLiteral("connectButton"));
    QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
    app.type(QStringLiteral("usernameField"), username);
    app.type(QStringLiteral("passwordField"), password);
    app.click(QStringLiteral("signInButton"));
}

QString activeUserId(AppDriver &app)
{
    return app.container().read(activeAccountProvider)->userId();
}

// Signed in once the account is stored and shown as the active one: the
// account is stored only after its client is ready, just before the rooms.
void signIn(AppDriver &app, const TestUser &user)
{
    CHECKED(signIn(app, testHomeserver().toString(), user.localpart, user.password));
    QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
    QTRY_COMPARE(activeUserId(app), user.userId());
    const auto listed = [&] {
        const std::vector<AccountModel> &accounts = app.container().read(allAccountsProvider)->accounts();
        return std::any_of(accounts.begin(), accounts.end(), [&](const AccountModel &account) { return account.userId == user.userId(); });
    };
    QTRY_VERIFY(listed());
}

QStringList storedUserIds(AppDriver &app)
{
    QStringList ids;
    for (const AccountModel &account : await(app.container().read(accountRepositoryProvider)->getAllAccounts()))
        ids.append(account.userId);
    return ids;
}

bool hasStoreFile(const TestUser &user)
{
    return QFile::exists(matrix::matrixDatabasePath(AccountManager::clientNameFor(user.userId())));
}

bool hasSecret(const TestUser &user)
{
    return await(matrix::SecureTokenStore::getToken(user.userId())).has_value();
}

// The room list header's profile button, at the top right of the window.
QQuickItem *profileButton(AppDriver &app)
{
    return app.waitForSettled([&app] { return app.item(QStringLiteral("profileMenuButton")); });
}

// Opens the profile menu (or sheet) and chooses an entry.
void choose(AppDriver &app, const QString &value)
{
    // A menu still closing would take the click.
    QTRY_VERIFY(!app.popupShown(QStringLiteral("profileMenu")) && !app.popupShown(QStringLiteral("profileSheet")));
    // A switch reads the active account anew, more than once: the press
    // may come while it is being read, and the menu opens once it is known.
    app.clickItem(profileButton(app), QStringLiteral("profile button"));
    QVERIFY(app.waitForPopup(QString::fromLatin1(app.window()->width() < 600 ? "profileSheet" : "profileMenu")));
    app.click(QStringLiteral("profileEntry_") + value);
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool shown(AppDriver &app, const QString &objectName)
{
    return app.item(objectName) != nullptr;
}

void grab(AppDriver &app, const QString &name)
{
    if (const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR"); !directory.isEmpty()) {
        app.waitUntilDrawn();
        app.window()->grabWindow().save(QStringLiteral("%1/%2-%3.png").arg(directory, name).arg(app.window()->width()));
    }
}

} // namespace

// Hovers each of the controls in turn: its tooltip shows, and covers none
// of the others.
void tooltipsCoverNoControl(AppDriver &app, const QStringList &controls)
{
    for (const QString &hovered : controls) {
        QVERIFY2(app.hoverForToolTip(hovered), qPrintable(hovered));
        auto *tip = app.popup(QStringLiteral("toolTip"), true)->property("contentItem").value<QQuickItem *>()->parentItem();
        for (const QString &other : controls) {
            QQuickItem *covered = app.item(other);
            if (other != hovered && covered)
                QVERIFY2(!AppDriver::sceneRect(tip).intersects(AppDriver::sceneRect(covered)), qPrintable(hovered + QStringLiteral(" covers ") + other));
        }
        QTest::mouseMove(app.window(), QPoint(app.window()->width() / 2, app.window()->height() - 10));
        QTRY_VERIFY(!app.popupOpen(QStringLiteral("toolTip")));
    }
}

class TestAccountScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString databasePath() const { return m_dir->filePath(QStringLiteral("ostrel_app.sqlite")); }

private Q_SLOTS:
    void init()
    {
        QDir(supportDirectory()).removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>();
    }

    // The address is checked when connecting; typing clears the check's
    // message, and the field's message hides the last failure, so that one
    // error shows at a time. A refused connection reads as such, with the
    // request itself in the log only, and offers the plain-http address.
    void pickerChecksTheAddressWhenConnecting()
    {
        LogLines log;
        AppDriver app(databasePath());
        QVERIFY(app.waitFor(QStringLiteral("homeserverPickerScreen")));
        app.click(QStringLiteral("connectButton"));
        QCOMPARE(fieldMessages(app), QStringList{"Please enter a homeserver address"});
        app.type(QStringLiteral("homeserverField"), QStringLiteral("x"));
        QCOMPARE(fieldMessages(app), QStringList());

        const QString address = QStringLiteral("127.0.0.1:%1").arg(closedPort());
        app.type(QStringLiteral("homeserverField"), address);
        app.click(QStringLiteral("connectButton"));
        QTRY_COMPARE(textOf(app.item(QStringLiteral("errorLine"))), QStringLiteral("Failed to connect: Cannot reach %1: connection refused").arg(address));
        QVERIFY(log.all().contains(QStringLiteral("GET https://%1/_matrix/client/versions").arg(address)));
        QCOMPARE(textOf(app.item(QStringLiteral("plainHttpButton"))), QStringLiteral("Try http://%1 (without TLS)").arg(address));
        app.screenshot(QStringLiteral("picker-failed"));

        app.type(QStringLiteral("homeserverField"), QStringLiteral("no such host"));
        app.click(QStringLiteral("connectButton"));
        QCOMPARE(fieldMessages(app), QStringList{"Invalid homeserver address"});
        QVERIFY(!shown(app, QStringLiteral("errorLine")));
        QVERIFY(!shown(app, QStringLiteral("plainHttpButton")));
        app.screenshot(QStringLiteral("picker"));
    }

    // A server that never answers (https spoken to a plain-http port) is
    // given up within seconds, and the check can be cancelled before that.
    void silentServerIsGivenUpOrCancelled()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
        AppDriver app(databasePath());
        app.type(QStringLiteral("homeserverField"), address);
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("cancelButton"), 2000));
        app.screenshot(QStringLiteral("picker-busy"));
        app.click(QStringLiteral("cancelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!shown(app, QStringLiteral("cancelButton")), 2000);
        QVERIFY(!shown(app, QStringLiteral("errorLine")));
        QCOMPARE(app.location(), QStringLiteral("/login"));

        app.click(QStringLiteral("connectButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app.item(QStringLiteral("errorLine"))),
                                  QStringLiteral("Failed to connect: Cannot reach %1: no answer (timed out)").arg(address), 20000);
        QVERIFY(shown(app, QStringLiteral("plainHttpButton")));
    }

    // The test homeserver speaks plain http: typed without a scheme it is
    // not found over https, and the offered http address leads on.
    void plainHttpAddressLeadsToTheLoginScreen()
    {
        SKIP_WITHOUT_HOMESERVER();
        AppDriver app(databasePath());
        app.type(QStringLiteral("homeserverField"), testHomeserver().authority());
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("plainHttpButton"), 20000));
        app.click(QStringLiteral("plainHttpButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        QCOMPARE(title(app), testHomeserver().host());
    }

    // The first field has the keyboard on each sign-in page, Tab shows where
    // the focus went, Return goes on and Escape goes back.
    void signInPagesWorkByKeyboard()
    {
        AppDriver app(databasePath());
        QVERIFY(app.waitFor(QStringLiteral("homeserverPickerScreen")));
        QCOMPARE(app.focusedName(), QStringLiteral("homeserverField"));
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("connectButton"));
        QVERIFY(app.focused()->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible());

        app.type(QStringLiteral("homeserverField"), QStringLiteral("demo"));
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("usernameField"));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("homeserverField"));
    }

    void demoCredentialsLeadIntoTheDemo()
    {
        LogLines log;
        AppDriver app(databasePath());
        app.type(QStringLiteral("homeserverField"), QStringLiteral("demo"));
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        QCOMPARE(title(app), QStringLiteral("Ostrel Demo"));
        QVERIFY(!app.item(QStringLiteral("ssoButton")));
        app.screenshot(QStringLiteral("login-demo"));

        app.click(QStringLiteral("signInButton"));
        QCOMPARE(fieldMessages(app), (QStringList{"Please enter your username", "Please enter your password"}));
        app.type(QStringLiteral("usernameField"), QStringLiteral(" ") + demoUsername() + QStringLiteral(" "));
        app.type(QStringLiteral("passwordField"), demoPassword());
        app.click(QStringLiteral("signInButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        // The demo makes no request: nothing is looked up or checked on the
        // way (a request would log its discovery or its failure).
        QVERIFY2(!log.all().contains(QStringLiteral("demo"), Qt::CaseInsensitive), qPrintable(log.all()));
    }

    // At phone width the profile sheet opens again after each way of
    // closing it, stands on the window's lower edge over the theme's scrim,
    // and its sign-out is reached.
    void profileSheetOpensAgainAfterClosing()
    {
        AppDriver app(databasePath());
        app.signInToDemo();
        app.container().read(themeModeProvider)->setValue(ThemeMode::Dark);
        app.window()->resize(400, 800);
        QTRY_COMPARE(app.window()->width(), 400);
        const QColor scrim = app.container().read(themeStateProvider)->target().colors.scrim;
        int opened = 0;
        for (const QString &closing : {QStringLiteral("Escape"), QStringLiteral("tap outside"), QString()}) {
            app.click(QStringLiteral("profileMenuButton"));
            ++opened;
            QVERIFY(app.waitForPopup(QStringLiteral("profileSheet")));
            QObject *sheet = app.popup(QStringLiteral("profileSheet"), true);
            QTRY_COMPARE(sheet->property("y").toReal() + sheet->property("height").toReal(), qreal(app.window()->height()));
            QQuickItem *dim = app.waitFor(QStringLiteral("scrim"));
            QVERIFY(dim);
            const QColor shade = dim->property("color").value<QColor>();
            QCOMPARE(shade.rgb(), scrim.rgb());
            QCOMPARE(qRound(shade.alphaF() * 100), 32);
            grab(app, QStringLiteral("profile-sheet-dark-%1").arg(opened));
            if (closing.isEmpty())
                break;
            if (closing == QLatin1String("Escape"))
                app.press(Qt::Key_Escape);
            else
                QTest::mouseClick(app.window(), Qt::LeftButton, {}, QPoint(200, 40));
            QTRY_VERIFY(!app.popupOpen(QStringLiteral("profileSheet")));
        }
        app.click(QStringLiteral("profileEntry_sign_out"));
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
    }

    // The profile menu works by keyboard: the arrows move through its
    // entries, showing the focus, and Return chooses one. Its tooltip does
    // not cover the menu.
    void profileMenuWorksByKeyboard()
    {
        AppDriver app(databasePath());
        app.signInToDemo();
        QVERIFY(app.hoverForToolTip(QStringLiteral("profileMenuButton")));
        app.click(QStringLiteral("profileMenuButton"));
        QVERIFY(app.waitForPopup(QStringLiteral("profileMenu")));
        QTRY_VERIFY(!app.popupOpen(QStringLiteral("toolTip")));

        app.press(Qt::Key_Down);
        QCOMPARE(app.focusedName(), QStringLiteral("profileEntry_view_pfp"));
        QVERIFY(app.focused()->findChild<QQuickItem *>(QStringLiteral("focusRing"))->isVisible());
        app.press(Qt::Key_Down);
        QCOMPARE(app.focusedName(), QStringLiteral("profileEntry_bookmarks"));
        app.press(Qt::Key_Up);
        QCOMPARE(app.focusedName(), QStringLiteral("profileEntry_view_pfp"));
        app.press(Qt::Key_Down);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitForLocation(QStringLiteral("/bookmarks")));
        QVERIFY(!app.popupOpen(QStringLiteral("profileMenu")));
    }

    void wrongPasswordShowsTheGenericForm()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("screen"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, testHomeserver().toString(), user.localpart, QStringLiteral("wrong")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app.item(QStringLiteral("errorLine"))), QStringLiteral("Login failed: Invalid username or password"), serverRoundTripMs);
        QCOMPARE(title(app), QStringLiteral("Login"));
        app.screenshot(QStringLiteral("login-failed"));
    }

    void passwordSignInSurvivesARestart()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("screen"));
        {
            AppDriver app(databasePath());
            app.type(QStringLiteral("homeserverField"), testHomeserver().toString());
            app.click(QStringLiteral("connectButton"));
            QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
            QCOMPARE(title(app), QStringLiteral("127.0.0.1"));
            app.screenshot(QStringLiteral("login"));
            app.type(QStringLiteral("usernameField"), user.localpart);
            app.type(QStringLiteral("passwordField"), user.password);
            app.click(QStringLiteral("signInButton"));
            QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        }
        AppDriver restarted(databasePath());
        QVERIFY(restarted.waitFor(QStringLiteral("routerView")));
        QCOMPARE(restarted.location(), QStringLiteral("/rooms"));
    }

    // Two accounts: the second is added from the account switcher, the
    // first switched back to there, the second again from the profile menu,
    // and then signed out, which keeps its client store file.
    void addSwitchAndSignOut()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser first = registerUser(QStringLiteral("first"));
        const TestUser second = registerUser(QStringLiteral("second"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, first));
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        app.click(QStringLiteral("addAccountButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/login?addAccount=true")));
        QCOMPARE(title(app), QStringLiteral("Add Account"));
        CHECKED(signIn(app, second));
        QTRY_COMPARE_WITH_TIMEOUT(activeUserId(app), second.userId(), serverRoundTripMs);

        // Switched back from the keyboard: the other account's row is a Tab stop.
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        QVERIFY(app.waitFor(QStringLiteral("accountRow_") + first.userId()));
        for (int press = 0; press < 20 && app.focusedName() != QStringLiteral("accountRow_") + first.userId(); ++press)
            app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("accountRow_") + first.userId());
        app.press(Qt::Key_Return);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        QTRY_COMPARE_WITH_TIMEOUT(activeUserId(app), first.userId(), serverRoundTripMs);
        QCOMPARE(app.container().read(activeMatrixClientProvider)->userId(), first.userId());
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        app.screenshot(QStringLiteral("account-switcher"));
        tooltipsCoverNoControl(app, {QStringLiteral("addAccountButton"), QStringLiteral("removeAccount_") + first.userId(),
                                     QStringLiteral("removeAccount_") + second.userId(), QStringLiteral("backButton")});
        app.container().read(routerProvider)->go(QStringLiteral("/rooms"));

        for (const int width : {400, 1280}) {
            app.window()->resize(width, 800);
            // The scene follows once the window system has resized the window.
            QTRY_COMPARE(app.window()->contentItem()->width(), qreal(width));
            app.clickItem(profileButton(app), QStringLiteral("profile button"));
            QVERIFY(app.waitForPopup(QString::fromLatin1(width < 600 ? "profileSheet" : "profileMenu")));
            grab(app, QStringLiteral("profile-menu"));
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!app.popupShown(QStringLiteral("profileMenu")) && !app.popupShown(QStringLiteral("profileSheet")));
        }

        CHECKED(choose(app, QStringLiteral("switch_") + second.userId()));
        QTRY_COMPARE_WITH_TIMEOUT(activeUserId(app), second.userId(), serverRoundTripMs);
        CHECKED(choose(app, QStringLiteral("sign_out")));
        QTRY_COMPARE_WITH_TIMEOUT(storedUserIds(app), QStringList{first.userId()}, serverRoundTripMs);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        QTRY_COMPARE_WITH_TIMEOUT(activeUserId(app), first.userId(), serverRoundTripMs);
        QVERIFY(hasStoreFile(second));
        QVERIFY(!hasSecret(second));

        // The closed sheet follows the window's width: narrowing the window
        // lays out its entries, which have just lost the other account's.
        app.window()->resize(400, 800);
        QTRY_COMPARE(app.window()->contentItem()->width(), qreal(400));
        app.clickItem(profileButton(app), QStringLiteral("profile button"));
        QVERIFY(app.waitForPopup(QStringLiteral("profileSheet")));
        QVERIFY(!app.item(QStringLiteral("profileEntry_switch_") + second.userId()));
    }

    // A token the server no longer takes (the device signed out from
    // elsewhere) ends the sync: the banner names the account, and "Sign in
    // again" leads to its homeserver's login with its user id filled in;
    // the new login takes the account's place and keeps its rooms.
    void endedSessionIsToldAndSignedInAgain()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("ended"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, user));
        auto client = app.container().read(activeMatrixClientProvider);
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Kept room");
        const QString roomId = await(client->createRoom(options));
        QVERIFY(!app.item(QStringLiteral("sessionEndedBanner")));

        matrix::HttpTransport elsewhere;
        elsewhere.setHomeserver(client->homeserver());
        elsewhere.setAccessToken(client->accessToken());
        await(matrix::logout(elsewhere));
        QVERIFY(app.waitFor(QStringLiteral("sessionEndedBanner"), serverRoundTripMs * 2));
        const QString told = textOf(app.item(QStringLiteral("sessionEndedBannerText")));
        QVERIFY2(told.contains(QStringLiteral("The session of ")) && told.contains(user.userId()) && told.contains(QStringLiteral("has ended")),
                 qPrintable(told));
        for (const int width : {400, 1280}) {
            app.window()->resize(width, 800);
            QTRY_COMPARE(app.window()->contentItem()->width(), qreal(width));
            grab(app, QStringLiteral("session-ended"));
        }

        app.click(QStringLiteral("sessionEndedBannerAction"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen"), serverRoundTripMs));
        QCOMPARE(textOf(app.item(QStringLiteral("usernameField"))), user.userId());
        QTRY_COMPARE(app.focusedName(), QStringLiteral("passwordField"));
        app.type(QStringLiteral("passwordField"), user.password);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms"), serverRoundTripMs));
        QTRY_VERIFY_WITH_TIMEOUT(!app.item(QStringLiteral("sessionEndedBanner")), serverRoundTripMs);
        QCOMPARE(storedUserIds(app), QStringList{user.userId()});
        client = app.container().read(activeMatrixClientProvider);
        QVERIFY(client->accessToken() != elsewhere.accessToken());
        QTRY_VERIFY_WITH_TIMEOUT(client->room(roomId), serverRoundTripMs);
        QCOMPARE(client->room(roomId)->displayName(), QStringLiteral("Kept room"));
    }

    // Signed out of the last account, the sign-in page offers its
    // homeserver again.
    void signingOutTheLastAccountKeepsItsHomeserver()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("signedout"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, user));
        CHECKED(choose(app, QStringLiteral("sign_out")));
        QVERIFY(app.waitForLocation(QStringLiteral("/login"), serverRoundTripMs));
        QVERIFY(storedUserIds(app).isEmpty());
        QCOMPARE(textOf(app.waitFor(QStringLiteral("homeserverField"))), testHomeserver().toString());
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen"), serverRoundTripMs));
    }

    void removingTheOnlyAccountDeletesItsDataAndLeadsToSignIn()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("removed"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, user));
        QVERIFY(hasStoreFile(user) && hasSecret(user));
        QVERIFY(app.container().read(mediaCredentialsProvider)->accessTokenFor(testHomeserver()));
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        QVERIFY(app.waitFor(QStringLiteral("activeChip")));
        app.click(QStringLiteral("removeAccount_") + user.userId());
        QVERIFY(app.waitForPopup(QStringLiteral("removeAccountDialog")));
        app.click(QStringLiteral("dialogConfirm"));

        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        QVERIFY(storedUserIds(app).isEmpty());
        QVERIFY(!hasStoreFile(user));
        QVERIFY(!hasSecret(user));
        QVERIFY(!app.container().read(mediaCredentialsProvider)->accessTokenFor(testHomeserver()));
    }

    void displayNameEditReachesTheServerAndTheAccount()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("renamed"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, user));
        CHECKED(choose(app, QStringLiteral("edit_name")));
        QVERIFY(app.waitForPopup(QStringLiteral("editDisplayNameDialog")));
        QCOMPARE(textOf(app.item(QStringLiteral("displayNameField"))), user.localpart);
        app.type(QStringLiteral("displayNameField"), QStringLiteral("  Renamed User "));
        app.click(QStringLiteral("dialogConfirm"));

        QTRY_COMPARE_WITH_TIMEOUT(app.container().read(activeAccountProvider)->name(), QStringLiteral("Renamed User"), serverRoundTripMs);
        const auto client = app.container().read(activeMatrixClientProvider);
        QCOMPARE(await(client->profile(user.userId())).displayName, QStringLiteral("Renamed User"));
    }

    void deactivatedAccountCannotSignInAgain()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("deactivated"));
        AppDriver app(databasePath());
        CHECKED(signIn(app, user));
        CHECKED(choose(app, QStringLiteral("deactivate")));
        QVERIFY(app.waitForPopup(QStringLiteral("deactivateConfirmationDialog")));
        const auto confirmEnabled = [&app] { return app.waitFor(QStringLiteral("dialogConfirm"))->isEnabled(); };
        QVERIFY(!confirmEnabled());
        app.type(QStringLiteral("confirmUserIdField"), user.userId().toUpper());
        QVERIFY(!confirmEnabled()); // a different case does not match
        app.clickItem(app.waitFor(QStringLiteral("dialogConfirm")), QStringLiteral("disabled confirm button"));
        QVERIFY(app.popupOpen(QStringLiteral("deactivateConfirmationDialog")));
        app.type(QStringLiteral("confirmUserIdField"), QStringLiteral(" ") + user.userId() + QStringLiteral(" "));
        QVERIFY(confirmEnabled());
        app.click(QStringLiteral("dialogConfirm"));
        QVERIFY(app.waitForPopup(QStringLiteral("passwordDialog")));
        app.type(QStringLiteral("deactivatePasswordField"), user.password);
        app.click(QStringLiteral("dialogConfirm"));

        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        QVERIFY(storedUserIds(app).isEmpty());
        matrix::HttpTransport transport;
        transport.setHomeserver(testHomeserver());
        QVERIFY_THROWS_EXCEPTION(matrix::MatrixError,
                                 await(matrix::loginWithPassword(transport, user.localpart, user.password, QStringLiteral("Ostrel"))));
    }
};

QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
