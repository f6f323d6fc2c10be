// The Matrix sign-in state: the homeserver check, the demo sign-in, password
// and token logins against the test homeserver, and the single-sign-on
// address.

#include "../accounts/account_test_support.h"
#include "database/database_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "core/demo/demo_data.h"
#include "features/auth/domain/demo_sign_in.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "matrix/fake_http_server.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/secure_token_store.h"
#include "matrix/store/matrix_database.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using matrix::test::FakeHttpServer;
using matrix::test::FakeRequest;
using matrix::test::FakeResponse;
using matrix::test::registerUser;
using matrix::test::testHomeserver;

class TestAuthNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProviderContainer> m_container;

    AuthNotifier &auth() { return *m_container->read(authStateProvider); }

    std::vector<AccountModel> storedAccounts() { return await(m_container->read(accountRepositoryProvider)->getAllAccounts()); }

    // The user's device ids on the test homeserver, sorted.
    static QStringList devicesOf(const QString &accessToken)
    {
        matrix::HttpTransport transport;
        transport.setHomeserver(testHomeserver());
        transport.setAccessToken(accessToken);
        const QJsonObject answer = await(transport.sendJson(matrix::HttpRequest::get(matrix::ApiPath::clientV3().lit(u"devices"))));
        QStringList ids;
        for (const QJsonValue &device : answer.value(QLatin1String("devices")).toArray())
            ids << device.toObject().value(QLatin1String("device_id")).toString();
        ids.sort();
        return ids;
    }

private Q_SLOTS:
    void init()
    {
        QDir(supportDirectory()).removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = containerOver(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
    }

    void cleanup() { endContainer(m_container); }

    void demoAddressesNeedNoServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("word") << " Demo ";
        QTest::newRow("word after https") << "https://demo";
        QTest::newRow("the demo host in an address") << "https://" + demoHomeserverHost() + "/path";
    }

    void demoAddressesNeedNoServer()
    {
        QFETCH(QString, address);
        await(auth().checkHomeserver(address));
        QCOMPARE(auth().state(), AuthState::found(demoHomeserverInfo()));
        QCOMPARE(auth().homeserverInfoVariant().toMap().value(QStringLiteral("serverName")).toString(), QStringLiteral("Ostrel Demo"));
    }

    void failedCheckDropsTheHomeserverInformation()
    {
        await(auth().checkHomeserver(QStringLiteral("demo")));
        await(auth().checkHomeserver(QStringLiteral("http://127.0.0.1:1")));
        QVERIFY(auth().hasFailed());
        QCOMPARE(auth().errorMessage(), QStringLiteral("Failed to connect: Cannot reach 127.0.0.1:1: connection refused"));
        QVERIFY(auth().checkFoundNoServer());
        QVERIFY(!auth().state().homeserverInfo);
    }

    void demoCredentialsEnterDemoMode()
    {
        await(auth().loginWithPassword({QStringLiteral("http://127.0.0.1:1"), demoUsername(), demoPassword()}));
        QCOMPARE(auth().state(), AuthState::loggedIn());
        QVERIFY(m_container->read(isDemoModeProvider)->isEnabled());
        QVERIFY(*m_container->read(isLoggedInProvider));
        QVERIFY(storedAccounts().empty());
    }

    void demoUserWithAnotherPasswordLogsInForReal()
    {
        await(auth().loginWithPassword({QStringLiteral("http://127.0.0.1:1"), demoUsername(), demoPassword() + QLatin1Char('x')}));
        QVERIFY(auth().errorMessage().startsWith(QLatin1String("Login failed: ")));
        QVERIFY(!m_container->read(isDemoModeProvider)->isEnabled());
    }

    void wrongPasswordShowsTheServersReason()
    {
        SKIP_WITHOUT_HOMESERVER();
        const auto user = registerUser(QStringLiteral("wrong"));
        await(auth().loginWithPassword({testHomeserver().toString(), user.localpart, QStringLiteral("not it")}));
        QCOMPARE(auth().errorMessage(), QStringLiteral("Login failed: Invalid username or password"));
        QVERIFY(storedAccounts().empty());
    }

    // The typed address ends in "/"; the account keeps the discovered base
    // address, its token goes to the secret store, and its client becomes
    // the current, logged-in one with the profile copied into the row.
    void passwordLoginStoresAndActivatesTheAccount()
    {
        SKIP_WITHOUT_HOMESERVER();
        const auto user = registerUser(QStringLiteral("login"));
        await(auth().loginWithPassword({testHomeserver().toString() + QLatin1Char('/'), user.localpart, user.password}));
        QCOMPARE(auth().state(), AuthState::loggedIn());

        const auto accounts = storedAccounts();
        QCOMPARE(accounts.size(), size_t(1));
        const AccountModel &stored = accounts.front();
        QCOMPARE(stored.userId, user.userId());
        QCOMPARE(stored.homeserverUrl, testHomeserver().toString());
        QVERIFY(stored.isActive);
        QVERIFY(stored.deviceId);
        QCOMPARE(stored.displayName, std::optional<QString>(user.localpart));
        QCOMPARE(await(matrix::SecureTokenStore::getToken(user.userId())), std::optional<QString>(stored.accessToken));
        QVERIFY(*m_container->read(isLoggedInProvider));
        QCOMPARE(m_container->read(activeMatrixClientProvider)->userId(), user.userId());
    }

    // A server may answer a login with any user id. One that is not a Matrix
    // user id, or that names an account stored for another homeserver, is
    // refused before anything is stored: the stored account keeps its row
    // and credential, and the device the refused login made is logged out.
    void loginAnswerCannotTakeOverAnotherAccount_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("failure");
        QTest::newRow("account of another homeserver")
            << "@victim:other.example" << "Login failed: @victim:other.example is already signed in through another homeserver";
        QTest::newRow("path") << "tg_/../../x" << "Login failed: the server answered with \"tg_/../../x\", which is not a Matrix user id";
        QTest::newRow("no server name") << "@victim" << "Login failed: the server answered with \"@victim\", which is not a Matrix user id";
    }

    void loginAnswerCannotTakeOverAnotherAccount()
    {
        QFETCH(QString, userId);
        QFETCH(QString, failure);
        const AccountModel victim = storedMatrixAccount(QStringLiteral("@victim:other.example"), QStringLiteral("https://other.example"),
                                                        QStringLiteral("victim-token"));
        await(m_container->read(accountRepositoryProvider)->saveAccount(victim));
        FakeHttpServer server([&](const FakeRequest &request) {
            if (request.target == "/_matrix/client/v3/login")
                return FakeResponse{200, QJsonDocument(QJsonObject{{QStringLiteral("user_id"), userId},
                                                                   {QStringLiteral("access_token"), QStringLiteral("new-token")},
                                                                   {QStringLiteral("device_id"), QStringLiteral("NEW")}}).toJson(), {}};
            return FakeResponse{request.target == "/_matrix/client/v3/logout" ? 200 : 404, "{}", {}};
        });

        await(auth().loginWithPassword({server.url().toString(), QStringLiteral("victim"), QStringLiteral("pw")}));

        QCOMPARE(auth().errorMessage(), failure);
        const auto accounts = storedAccounts();
        QCOMPARE(accounts.size(), size_t(1));
        QCOMPARE(accounts.front().homeserverUrl, victim.homeserverUrl);
        QCOMPARE(accounts.front().accessToken, QStringLiteral("victim-token"));
        QVERIFY(!m_container->read(accountManagerProvider)->client(userId));
        const bool logoutSent = std::any_of(server.requests().begin(), server.requests().end(), [](const FakeRequest &request) {
            return request.target == "/_matrix/client/v3/logout" && request.headers.value("authorization") == "Bearer new-token";
        });
        QVERIFY(logoutSent);
    }

    // Signing in again to a stored account (its token revoked on the server,
    // or still good): the new token and device replace the old ones, the
    // account's local data stays, and the old device is logged out where
    // the server still takes its token, so the server keeps one device.
    void signingInAgainReplacesTheDevice_data()
    {
        QTest::addColumn<bool>("revoked");
        QTest::newRow("token still good") << false;
        QTest::newRow("token revoked") << true;
    }

    void signingInAgainReplacesTheDevice()
    {
        SKIP_WITHOUT_HOMESERVER();
        QFETCH(bool, revoked);
        const auto user = registerUser(QStringLiteral("again"));
        await(auth().loginWithPassword({testHomeserver().toString(), user.localpart, user.password}));
        QCOMPARE(auth().state(), AuthState::loggedIn());
        const AccountModel first = storedAccounts().front();
        const QStringList devicesBefore = devicesOf(first.accessToken);
        QVERIFY(devicesBefore.contains(first.deviceId.value_or(QString())));
        const std::shared_ptr<OstrelDatabase> database = m_container->read(ostrelDatabaseProvider);
        await(database->spacesDao().insertSpace({.name = QStringLiteral("mine"), .filterType = QStringLiteral("all"),
                                                 .accountId = std::optional(user.userId())}));
        if (revoked) {
            matrix::HttpTransport transport;
            transport.setHomeserver(testHomeserver());
            transport.setAccessToken(first.accessToken);
            await(matrix::logout(transport));
        }

        await(auth().loginWithPassword({testHomeserver().toString(), user.localpart, user.password}));

        QCOMPARE(auth().state(), AuthState::loggedIn());
        const auto accounts = storedAccounts();
        QCOMPARE(accounts.size(), size_t(1));
        const AccountModel &again = accounts.front();
        QVERIFY(again.accessToken != first.accessToken);
        QVERIFY(again.deviceId && again.deviceId != first.deviceId);
        QVERIFY(again.isActive);
        QCOMPARE(await(matrix::SecureTokenStore::getToken(user.userId())), std::optional<QString>(again.accessToken));
        // The new device is there and the old one gone where its token still
        // worked (a revoked token's device may linger or go, as the server
        // decides); no other device was added.
        const QStringList devicesAfter = devicesOf(again.accessToken);
        QVERIFY(devicesAfter.contains(*again.deviceId));
        if (!revoked)
            QVERIFY(!devicesAfter.contains(*first.deviceId));
        for (const QString &device : devicesAfter)
            QVERIFY2(device == *again.deviceId || devicesBefore.contains(device), qPrintable(device));
        QCOMPARE(m_container->read(activeMatrixClientProvider)->accessToken(), again.accessToken);
        QCOMPARE(await(database->spacesDao().getAllSpaces()).size(), 1u);
    }

    // A login that fails once the server has answered (here the client's
    // store cannot be made) stores nothing and logs its new device out: no
    // saved account is left that cannot restore.
    void loginFailingBeforeItsClientIsReadyStoresNothing()
    {
        SKIP_WITHOUT_HOMESERVER();
        const auto user = registerUser(QStringLiteral("unready"));
        QVERIFY(QDir().mkpath(matrix::matrixDatabasePath(AccountManager::clientNameFor(user.userId()))));

        await(auth().loginWithPassword({testHomeserver().toString(), user.localpart, user.password}));

        QVERIFY(auth().errorMessage().startsWith(QLatin1String("Login failed: ")));
        QVERIFY(storedAccounts().empty());
        QVERIFY(!await(matrix::SecureTokenStore::getToken(user.userId())));
        QVERIFY(!m_container->read(accountManagerProvider)->client(user.userId()));
        // The failed login's device is gone: besides the one registration
        // made, the server holds only that of the next login.
        QVERIFY(QDir(matrix::matrixDatabasePath(AccountManager::clientNameFor(user.userId()))).removeRecursively());
        await(auth().loginWithPassword({testHomeserver().toString(), user.localpart, user.password}));
        QCOMPARE(auth().state(), AuthState::loggedIn());
        const AccountModel signedIn = storedAccounts().front();
        QCOMPARE(devicesOf(signedIn.accessToken).size(), 2);
        QVERIFY(devicesOf(signedIn.accessToken).contains(*signedIn.deviceId));
    }

    void refusedLoginTokenShowsTheServersAnswer()
    {
        SKIP_WITHOUT_HOMESERVER();
        await(auth().handleSsoCallback(QStringLiteral("not-a-token"), testHomeserver().toString()));
        QVERIFY2(auth().errorMessage().startsWith(QLatin1String("SSO login failed: Server returned 403: {")),
                 qPrintable(auth().errorMessage()));
    }

    void ssoAddressEncodesTheProviderAndTheRedirect()
    {
        SKIP_WITHOUT_HOMESERVER();
        const QUrl address = await(auth().getSsoLoginUrl(testHomeserver().toString() + QStringLiteral("/some/path"),
                                                         QStringLiteral("http://127.0.0.1:5/?a=b&c"), QStringLiteral("oidc/../x?y")));
        QCOMPARE(address.path(QUrl::FullyEncoded), QStringLiteral("/_matrix/client/v3/login/sso/redirect/oidc%2F..%2Fx%3Fy"));
        QCOMPARE(QUrlQuery(address).queryItemValue(QStringLiteral("redirectUrl"), QUrl::FullyDecoded), QStringLiteral("http://127.0.0.1:5/?a=b&c"));
        QCOMPARE(address.authority(), testHomeserver().authority());
    }
};

QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "tst_auth_notifier.moc"
