// The sign-in and account screens driven through the real window, against
// the test homeserver where a server is needed.

#include "account_test_support.h"
#include "app_driver.h"
#include "database/database_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/auth/domain/demo_sign_in.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/secure_token_store.h"
#include "matrix/store/matrix_database.h"

#include <QDir>
#include <QQmlComponent>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using matrix::test::registerUser;
using matrix::test::testHomeserver;
using matrix::test::TestUser;

namespace {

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

void signIn(AppDriver &app, const TestUser &user)
{
    signIn(app, testHomeserver().toString(), user.localpart, user.password);
    QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
}

QString activeUserId(AppDriver &app)
{
    return app.container().read(activeAccountProvider)->userId();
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

// The profile button at the top right of the window, where the room list's
// title bar shows it.
std::unique_ptr<QQuickItem> addProfileButton(AppDriver &app)
{
    QQmlComponent component(qmlEngine(app.window()));
    component.setData("import Ostrel\nProfileMenuButton { z: 10 }", QUrl());
    std::unique_ptr<QQuickItem> button(qobject_cast<QQuickItem *>(component.create()));
    if (!button)
        qFatal("%s", qPrintable(component.errorString()));
    button->setParentItem(app.window()->contentItem());
    button->setX(app.window()->width() - 64);
    button->setY(12);
    return button;
}

// Opens the profile menu (or sheet) and chooses an entry.
void choose(AppDriver &app, QQuickItem *button, const QString &value)
{
    button->setX(app.window()->width() - 64);
    // A menu still closing would take the click.
    QTRY_VERIFY(!app.popupShown(QStringLiteral("profileMenu")) && !app.popupShown(QStringLiteral("profileSheet")));
    app.clickItem(app.waitForSettled([button] { return button; }), QStringLiteral("profile button"));
    QVERIFY(app.waitForPopup(QString::fromLatin1(app.window()->width() < 600 ? "profileSheet" : "profileMenu")));
    app.click(QStringLiteral("profileEntry_") + value);
}

void grab(AppDriver &app, const QString &name)
{
    if (const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR"); !directory.isEmpty()) {
        app.waitUntilDrawn();
        app.window()->grabWindow().save(QStringLiteral("%1/%2-%3.png").arg(directory, name).arg(app.window()->width()));
    }
}

} // namespace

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

    void pickerChecksTheAddressWhenConnecting()
    {
        AppDriver app(databasePath());
        QVERIFY(app.waitFor(QStringLiteral("homeserverPickerScreen")));
        app.click(QStringLiteral("connectButton"));
        QCOMPARE(fieldMessages(app), QStringList{"Please enter a homeserver address"});
        app.type(QStringLiteral("homeserverField"), QStringLiteral("no such host"));
        app.click(QStringLiteral("connectButton"));
        QCOMPARE(fieldMessages(app), QStringList{"Invalid homeserver address"});
        app.screenshot(QStringLiteral("picker"));
    }

    void demoCredentialsLeadIntoTheDemo()
    {
        AppDriver app(databasePath());
        app.type(QStringLiteral("homeserverField"), QStringLiteral("demo"));
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        QCOMPARE(title(app), QStringLiteral("Ostrel Demo"));
        QVERIFY(!app.item(QStringLiteral("ssoButton")));

        app.click(QStringLiteral("signInButton"));
        QCOMPARE(fieldMessages(app), (QStringList{"Please enter your username", "Please enter your password"}));
        app.type(QStringLiteral("usernameField"), QStringLiteral(" ") + demoUsername() + QStringLiteral(" "));
        app.type(QStringLiteral("passwordField"), demoPassword());
        app.click(QStringLiteral("signInButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
    }

    void wrongPasswordShowsTheGenericForm()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("screen"));
        AppDriver app(databasePath());
        signIn(app, testHomeserver().toString(), user.localpart, QStringLiteral("wrong"));
        QTRY_COMPARE(textOf(app.item(QStringLiteral("errorLine"))), QStringLiteral("Login failed: Exception: Invalid username or password"));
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
        signIn(app, first);
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        app.click(QStringLiteral("addAccountButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/login?addAccount=true")));
        QCOMPARE(title(app), QStringLiteral("Add Account"));
        signIn(app, second);
        QTRY_COMPARE(activeUserId(app), second.userId());

        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        app.click(QStringLiteral("accountRow_") + first.userId());
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        QTRY_COMPARE(activeUserId(app), first.userId());
        QCOMPARE(app.container().read(activeMatrixClientProvider)->userId(), first.userId());
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        app.screenshot(QStringLiteral("account-switcher"));
        app.container().read(routerProvider)->go(QStringLiteral("/rooms"));

        const auto button = addProfileButton(app);
        for (const int width : {400, 1280}) {
            app.window()->resize(width, 800);
            // The scene follows once the window system has resized the window.
            QTRY_COMPARE(app.window()->contentItem()->width(), qreal(width));
            button->setX(width - 64);
            app.clickItem(app.waitForSettled([&button] { return button.get(); }), QStringLiteral("profile button"));
            QVERIFY(app.waitForPopup(QString::fromLatin1(width < 600 ? "profileSheet" : "profileMenu")));
            grab(app, QStringLiteral("profile-menu"));
            QTest::keyClick(app.window(), Qt::Key_Escape);
            QTRY_VERIFY(!app.popupShown(QStringLiteral("profileMenu")) && !app.popupShown(QStringLiteral("profileSheet")));
        }

        choose(app, button.get(), QStringLiteral("switch_") + second.userId());
        QTRY_COMPARE(activeUserId(app), second.userId());
        choose(app, button.get(), QStringLiteral("sign_out"));
        QTRY_COMPARE(storedUserIds(app), QStringList{first.userId()});
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        QTRY_COMPARE(activeUserId(app), first.userId());
        QVERIFY(hasStoreFile(second));
        QVERIFY(!hasSecret(second));
    }

    void removingTheOnlyAccountDeletesItsDataAndLeadsToSignIn()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("removed"));
        AppDriver app(databasePath());
        signIn(app, user);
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
        signIn(app, user);
        const auto button = addProfileButton(app);
        choose(app, button.get(), QStringLiteral("edit_name"));
        QVERIFY(app.waitForPopup(QStringLiteral("editDisplayNameDialog")));
        QCOMPARE(textOf(app.item(QStringLiteral("displayNameField"))), user.localpart);
        app.type(QStringLiteral("displayNameField"), QStringLiteral("  Renamed User "));
        app.click(QStringLiteral("dialogConfirm"));

        QTRY_COMPARE(app.container().read(activeAccountProvider)->name(), QStringLiteral("Renamed User"));
        const auto client = app.container().read(activeMatrixClientProvider);
        QCOMPARE(await(client->profile(user.userId())).displayName, QStringLiteral("Renamed User"));
    }

    void deactivatedAccountCannotSignInAgain()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("deactivated"));
        AppDriver app(databasePath());
        signIn(app, user);
        const auto button = addProfileButton(app);
        choose(app, button.get(), QStringLiteral("deactivate"));
        QVERIFY(app.waitForPopup(QStringLiteral("deactivateConfirmationDialog")));
        app.type(QStringLiteral("confirmUserIdField"), user.userId().toUpper());
        app.click(QStringLiteral("dialogConfirm"));
        QVERIFY(app.popupOpen(QStringLiteral("deactivateConfirmationDialog"))); // a different case does not match
        app.type(QStringLiteral("confirmUserIdField"), QStringLiteral(" ") + user.userId() + QStringLiteral(" "));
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
