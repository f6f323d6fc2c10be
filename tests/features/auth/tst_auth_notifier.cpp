// The Matrix sign-in state: the homeserver check, the demo sign-in, password
// and token logins against the test homeserver, and the single-sign-on
// address.

#include "../accounts/account_test_support.h"
#include "database/database_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "core/demo/demo_data.h"
#include "features/auth/domain/demo_sign_in.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/secure_token_store.h"

#include <QDir>
#include <QUrlQuery>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using matrix::test::registerUser;
using matrix::test::testHomeserver;

class TestAuthNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProviderContainer> m_container;

    AuthNotifier &auth() { return *m_container->read(authStateProvider); }

    std::vector<AccountModel> storedAccounts() { return await(m_container->read(accountRepositoryProvider)->getAllAccounts()); }

private Q_SLOTS:
    void init()
    {
        QDir(supportDirectory()).removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = containerOver(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
    }

    void cleanup() { m_container.reset(); }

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
        QCOMPARE(auth().errorMessage(), QStringLiteral("Login failed: Exception: Invalid username or password"));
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

    void refusedLoginTokenShowsTheServersAnswer()
    {
        SKIP_WITHOUT_HOMESERVER();
        await(auth().handleSsoCallback(QStringLiteral("not-a-token"), testHomeserver().toString()));
        QVERIFY2(auth().errorMessage().startsWith(QLatin1String("SSO login failed: Exception: Server returned 403: {")),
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
