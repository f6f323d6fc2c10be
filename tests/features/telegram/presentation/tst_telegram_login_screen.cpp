// The Telegram login on the real window, with Telegram's side played by the
// stand-in: phone number, code, password and their errors, the step back,
// the picker's "Telegram unavailable" dialog, and the Telegram roads of the
// accounts: restore at start-up, sign-in again, sign-out and removal.

#include "core/theme/theme_provider.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/world/telegram_world.h"
#include "features/telegram/presentation/providers/telegram_login_notifier.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "matrix/secure_token_store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

// Plays Telegram logins against a scripted TDLib and checks the screen, the requests sent, and
// what is left on disk and in the stores. init() gives each test an empty support directory, a new
// database directory and a fresh TelegramWorld. The app gets the fake through a provider override,
// and since FakeTdJson is one shared instance, the tests can read the requests of its clients
// there. A login works in a temporary directory that becomes the account's once it succeeds, and
// the tests follow that directory, its key and its marker file through restart, second sign-in,
// sign-out and removal.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The account id that the scripted login ends with. cleanup() removes the key and the token under
// this id.
const QString telegramUser = QStringLiteral("tg_777000123");

// An absent item gives "(missing)", so a failed comparison tells it from an item whose text is
// empty.
QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
}

// Passed to AppDriver so that the override is in the container before the app asks for the TDLib
// binding.
void useFake(ProviderContainer &container)
{
    container.overrideWith(tdLibFfiProvider, [](Ref &) { return FakeTdJson::instance().binding(); });
}

// Each theme, at phone and desktop widths.
void screenshots(AppDriver &app, const QString &name)
{
    const auto theme = app.container().read(themeModeProvider);
    // The suffix ends the picture's name: "telegram-phone" gives "telegram-phone-light" and
    // "telegram-phone-dark".
    for (const auto &[mode, suffix] : {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
        theme->setValue(mode);
        app.screenshot(name + QLatin1Char('-') + QLatin1String(suffix));
    }
    // Back to light, so that the steps after the pictures do not run in the dark theme.
    theme->setValue(ThemeMode::Light);
}

// The "@type" of the requests in the order they were sent. Requests of several clients share the
// list, so counts add up across logins within a test.
QStringList sentTypes()
{
    QStringList types;
    for (const QJsonObject &sent : FakeTdJson::instance().sent())
        types.append(sent.value(QStringLiteral("@type")).toString());
    return types;
}

// The step alone is not enough: while the notifier is busy the screen still waits for an answer,
// and input might be ignored.
bool waitForStep(AppDriver &app, const QString &step)
{
    return QTest::qWaitFor([&] { return app.container().read(telegramLoginProvider)->step() == step && !app.container().read(telegramLoginProvider)->busy(); }, 10000);
}

} // namespace

class TelegramLoginScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Holds the code and the password that the scripted Telegram accepts; tests change them to
    // choose the road a login takes.
    std::unique_ptr<TelegramWorld> m_telegram;

    // The same path throughout a test, so a second AppDriver finds what the first one stored.
    QString databasePath() const { return m_dir->filePath(QStringLiteral("ostrel_app.sqlite")); }

    // `query` is "?addAccount=true" when a signed-in user adds an account.
    void openTelegramLogin(AppDriver &app, const QString &query = {})
    {
        QVERIFY(app.waitForLocation(QStringLiteral("/login") + query));
        // Capitals and blanks around the name check that the picker still recognises Telegram.
        app.type(QStringLiteral("homeserverField"), QStringLiteral("  TELEGRAM.ORG "));
        app.click(QStringLiteral("connectButton"));
        // The query has to survive the change of page, or the screen would no longer know that an
        // account is being added.
        QVERIFY(app.waitForLocation(QStringLiteral("/login/telegram") + query));
        QVERIFY(app.waitFor(QStringLiteral("phoneStep")));
    }

    void enterPhone(AppDriver &app, const QString &number)
    {
        app.type(QStringLiteral("phoneField"), number);
        app.click(QStringLiteral("nextButton"));
    }

    // Goes from the code straight to the room list, so it suits an account without a password.
    // With one set, the login would stop at the password step and the last wait would fail.
    void signInThroughTheScreen(AppDriver &app, const QString &query = {})
    {
        openTelegramLogin(app, query);
        enterPhone(app, QStringLiteral("+15550001111"));
        QVERIFY(waitForStep(app, QStringLiteral("code")));
        app.type(QStringLiteral("codeField"), m_telegram->code);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
    }

    // Makes an account directory by hand, without a login. An existing directory is kept, while
    // its marker is overwritten, here with nothing when the text is empty.
    void storeTelegramAccount(const QString &directoryKeyAndMarker)
    {
        const QString directory = TdLibDirectories::account(telegramUser);
        QVERIFY(QDir().mkpath(directory));
        QFile marker(TelegramWorld::marker(directory));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(directoryKeyAndMarker.toLatin1());
    }

private Q_SLOTS:
    void init()
    {
        // Accounts and directories of an earlier test would otherwise be restored at start-up. The
        // directory is then made again, empty.
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
        m_dir = std::make_unique<QTemporaryDir>();
        m_telegram = std::make_unique<TelegramWorld>();
        // The blanks are part of the password, so a login that trims its input is refused.
        m_telegram->password = QStringLiteral(" open sesame ");
        m_telegram->install();
    }

    void cleanup()
    {
        // Both are removed by account id, apart from the support directory that init() empties, so
        // no later test finds them.
        await(TdLibDatabaseKey::remove(telegramUser));
        await(matrix::SecureTokenStore::deleteToken(telegramUser));
    }

    // Phone, a flood wait, code, a wrong code, password, a wrong password,
    // and the room list with the account stored and its client running.
    void theWholeLogin()
    {
        AppDriver app(databasePath(), useFake);
        openTelegramLogin(app);
        screenshots(app, QStringLiteral("telegram-phone"));

        // Empty input does nothing.
        app.click(QStringLiteral("nextButton"));
        // Not even the set-up requests of a client are in the list, so an empty number does not
        // start a login.
        QVERIFY(FakeTdJson::instance().sent().isEmpty());

        // The script answers this number with a flood wait. The screen stays on the phone step,
        // where another number can be entered.
        enterPhone(app, QStringLiteral("+15559990000"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app.item(QStringLiteral("telegramLoginError"))),
                                  QStringLiteral("Too many attempts. Please wait 2 minutes and try again."), 10000);
        QVERIFY(app.item(QStringLiteral("phoneStep")));
        screenshots(app, QStringLiteral("telegram-phone-error"));

        enterPhone(app, QStringLiteral("  +15550001111 "));
        QVERIFY(waitForStep(app, QStringLiteral("code")));
        QVERIFY(!app.item(QStringLiteral("telegramLoginError")));
        // The blanks typed around the number are gone from the request. It is the last one sent,
        // because the wait above ended with the notifier idle.
        QCOMPARE(FakeTdJson::instance().sent().last().value(QStringLiteral("phone_number")).toString(), QStringLiteral("+15550001111"));
        // The login's own directory, in use until the account is known. It is looked for again
        // after the login, when it has to be gone.
        const QString temporary = TdLibDirectories::login();
        QVERIFY(QDir(temporary).exists());
        screenshots(app, QStringLiteral("telegram-code"));

        app.type(QStringLiteral("codeField"), QStringLiteral("11111"));
        app.click(QStringLiteral("verifyButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app.item(QStringLiteral("telegramLoginError"))), QStringLiteral("Invalid code. Please check and try again."), 10000);
        // A wrong code must leave the button usable and the step unchanged, so that the user can
        // try again.
        QVERIFY(app.item(QStringLiteral("verifyButton"))->isEnabled());
        QVERIFY(app.item(QStringLiteral("codeStep")));

        app.type(QStringLiteral("codeField"), m_telegram->code);
        QTest::keyClick(app.window(), Qt::Key_Return);
        QVERIFY(waitForStep(app, QStringLiteral("password")));
        screenshots(app, QStringLiteral("telegram-password"));

        // The right words without their blanks count as wrong. Unlike the phone number, the
        // password is sent as it was typed.
        app.type(QStringLiteral("telegramPasswordField"), QStringLiteral("open sesame"));
        app.click(QStringLiteral("submitButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app.item(QStringLiteral("telegramLoginError"))), QStringLiteral("Incorrect password. Please try again."), 10000);
        screenshots(app, QStringLiteral("telegram-password-error"));

        app.type(QStringLiteral("telegramPasswordField"), QStringLiteral(" open sesame "));
        app.click(QStringLiteral("submitButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));

        const std::optional<AccountModel> active = await(app.container().read(accountRepositoryProvider)->getActiveAccount());
        QVERIFY(active);
        QCOMPARE(active->userId, telegramUser);
        QCOMPARE(active->protocol, QStringLiteral("telegram"));
        QCOMPARE(active->displayName, std::optional<QString>(QStringLiteral("Ada Lovelace")));
        // The token is a fixed word that marks a Telegram account; it does not vary with the
        // login.
        QCOMPARE(await(matrix::SecureTokenStore::getToken(telegramUser)), std::optional<QString>(QStringLiteral("tdlib_session")));
        QVERIFY(*app.container().read(isLoggedInProvider));
        const auto manager = app.container().read(telegramClientManagerProvider);
        QVERIFY(manager->getClient(telegramUser));
        // The client is found under the account's id and is ready, so it can be used without
        // another start.
        QCOMPARE(manager->getClient(telegramUser)->authState(), TdAuthState::ready);
        // The authorised database moved, with its key, to the account.
        QVERIFY(!QDir(temporary).exists());
        const std::optional<QByteArray> key = await(TdLibDatabaseKey::load(telegramUser));
        QVERIFY(key);
        QFile marker(TelegramWorld::marker(TdLibDirectories::account(telegramUser)));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        // The marker's first line is the database key in Base64. Its match with the stored key
        // shows that the account got the login's own key and not a new one.
        QCOMPARE(marker.readLine().trimmed(), key->toBase64());
    }

    void goingBackWhileThePhoneIsSentEndsTheClient()
    {
        // Replaces the script that init() installed, and does so before the app starts, so that
        // the client meets this one from its first call.
        FakeTdJson::instance().reset([](TdClientHandle, const QJsonObject &request) {
            // An empty request gets the first authorisation state, to which the client replies
            // with its parameters.
            if (request.isEmpty())
                return QList<QByteArray>{FakeTdJson::authState(QStringLiteral("authorizationStateWaitTdlibParameters"))};
            // The parameters are accepted and the phone number is asked for, which is as far as
            // this script goes.
            if (request.value(QStringLiteral("@type")).toString() == QLatin1String("setTdlibParameters"))
                return QList<QByteArray>{FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitPhoneNumber"))};
            return QList<QByteArray>(); // never answers, as offline
        });
        AppDriver app(databasePath(), useFake);
        openTelegramLogin(app);
        enterPhone(app, QStringLiteral("+15550001111"));
        // Back is pressed only once the request is out, so the test covers leaving with an answer
        // still pending.
        QTRY_VERIFY_WITH_TIMEOUT(sentTypes().contains(QStringLiteral("setAuthenticationPhoneNumber")), 10000);
        QVERIFY(app.item(QStringLiteral("busyRing")));
        app.click(QStringLiteral("backButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        // The client has to end although its request is never answered; code that waited for the
        // answer would run into this time limit.
        QTRY_COMPARE_WITH_TIMEOUT(FakeTdJson::instance().destroyed(), 1, 10000);
        QVERIFY(app.waitFor(QStringLiteral("homeserverPickerScreen")));
    }

    void withoutTdLibThePickerExplains()
    {
        AppDriver app(databasePath(), [](ProviderContainer &container) {
            // Uses the real loader with a path that does not exist, so the failure takes the same
            // way as on a system without TDLib.
            container.overrideWith(tdLibFfiProvider, [](Ref &) { return loadTdLibBinding(QStringLiteral("/nonexistent/libtdjson.so")); });
        });
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        // A full address is recognised as Telegram too, not just the bare name.
        app.type(QStringLiteral("homeserverField"), QStringLiteral("https://telegram.org"));
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitForPopup(QStringLiteral("telegramUnavailableDialog")));
        // Only the start is compared, as the rest comes from the system's loader. value(0) gives
        // null for an empty list, which textOf() turns into "(missing)".
        QVERIFY(textOf(app.items(QStringLiteral("telegramUnavailableReason")).value(0)).startsWith(QLatin1String("TDLib load failed: ")));
        screenshots(app, QStringLiteral("telegram-unavailable"));
        QCOMPARE(app.location(), QStringLiteral("/login"));
        app.click(QStringLiteral("telegramUnavailableOk"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.popupOpen(QStringLiteral("telegramUnavailableDialog")), 5000);
    }

    // A stored Telegram account comes back at start-up; signing in to it again
    // keeps its running client and directory; signing out logs it out and
    // keeps the directory; removing it deletes the directory.
    void storedAccountsComeBackAndGo()
    {
        // Without a password the code completes the login, as signInThroughTheScreen() expects.
        m_telegram->password.clear();
        {
            // The block ends the first app before the second opens the same database, as a restart
            // would.
            AppDriver app(databasePath(), useFake);
            signInThroughTheScreen(app);
        }
        const QString directory = TdLibDirectories::account(telegramUser);
        QFile marker(TelegramWorld::marker(directory));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        // The content is kept to show later that a second sign-in did not replace the account's
        // directory.
        const QByteArray markerBefore = marker.readAll();
        marker.close();

        m_telegram->install();
        AppDriver app(databasePath(), useFake);
        // The start-up does not wait for the restore, yet counts the account.
        QVERIFY(app.waitFor(QStringLiteral("routerView")));
        QCOMPARE(app.location(), QStringLiteral("/rooms"));
        const auto manager = app.container().read(telegramClientManagerProvider);
        // There is no client until the restore has made one, so the pointer is tested before its
        // state.
        QTRY_VERIFY_WITH_TIMEOUT(manager->getClient(telegramUser) && manager->getClient(telegramUser)->authState() == TdAuthState::ready, 10000);

        app.container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
        signInThroughTheScreen(app, QStringLiteral("?addAccount=true"));
        QVERIFY(marker.open(QIODevice::ReadOnly));
        QCOMPARE(marker.readAll(), markerBefore);
        marker.close();
        // This one logOut belongs to the client of the second sign-in, which is given up because
        // the account already has one running. Its login directory goes as well.
        QCOMPARE(sentTypes().count(QStringLiteral("logOut")), 1);
        QVERIFY(!QDir(TdLibDirectories::login()).exists());

        QObject view;
        app.container().read(accountFlowsProvider)->signOut(&view, telegramUser);
        // It was the only account, so signing out leads back to the login page.
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        QVERIFY(!manager->getClient(telegramUser));
        // One from the second sign-in and one from signing out the account itself.
        QCOMPARE(sentTypes().count(QStringLiteral("logOut")), 2);
        QVERIFY(QDir(directory).exists());

        m_telegram->install();
        // The sign-out left no running client, so directory and account are stored by hand and the
        // removal has to work from what is stored.
        storeTelegramAccount(QString());
        await(app.container().read(accountRepositoryProvider)->saveAccount(
            AccountModel{telegramUser, QStringLiteral("https://telegram.org"), QStringLiteral("tdlib_session"), std::nullopt,
                         std::nullopt, std::nullopt, QStringLiteral("telegram"), true, QDateTime::currentDateTime()}));
        app.container().read(accountFlowsProvider)->removeAccount(&view, telegramUser);
        // The removal goes on after the call returns, so the directory is polled for. The database
        // key has to go with it.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(directory).exists(), 10000);
        QVERIFY(!await(TdLibDatabaseKey::load(telegramUser)));
    }

    void errorTexts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // Seconds are rounded up to whole minutes: 30 gives 1 and 61 gives 2, so the user is not
        // told to come back too early.
        QTest::newRow("30 s") << "FLOOD_WAIT_30" << "Too many attempts. Please wait 1 minute and try again.";
        QTest::newRow("61 s") << "FLOOD_WAIT_61" << "Too many attempts. Please wait 2 minutes and try again.";
        // With the underscore but no digits the wait counts as 0; without the underscore, in the
        // next row, no time is named.
        QTest::newRow("no number") << "FLOOD_WAIT_" << "Too many attempts. Please wait 0 minutes and try again.";
        QTest::newRow("flood") << "FLOOD_WAIT" << "Too many attempts. Please wait and try again.";
        QTest::newRow("expired") << "PHONE_CODE_EXPIRED" << "Code expired. Please request a new one.";
        QTest::newRow("number") << "PHONE_NUMBER_INVALID" << "Invalid phone number format.";
        QTest::newRow("banned") << "PHONE_NUMBER_BANNED" << "This phone number is banned.";
        // A code without a text of its own is shown unchanged.
        QTest::newRow("other") << "AUTH_KEY_UNREGISTERED" << "AUTH_KEY_UNREGISTERED";
    }

    void errorTexts()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // formatError() is static and takes an exception pointer, so the texts are checked without
        // an app or a login.
        QCOMPARE(TelegramLoginNotifier::formatError(std::make_exception_ptr(TdLibError(400, message))), shown);
        // An error of the other type keeps its own message. This does not depend on the data row
        // and is repeated with each.
        QCOMPARE(TelegramLoginNotifier::formatError(std::make_exception_ptr(TdLibStateError("Telegram library (tdjson) not available"))),
                 QStringLiteral("Telegram library (tdjson) not available"));
    }
};

// The generated moc code is included below because the class with Q_OBJECT is declared in this
// .cpp.
QTEST_MAIN(TelegramLoginScreenTest)
#include "tst_telegram_login_screen.moc"
