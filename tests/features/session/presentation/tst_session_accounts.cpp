// Session accounts in the program's own start-up and account flows: a stored
// identity comes back from its phrase in the secret store, counts as signed
// in, and its client ends with sign-out and with removal.

#include "app/protocol_registration.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/accounts/domain/network_addresses.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/session/presentation/providers/session_providers.h"

#include "features/session/service_node_network.h"
#include "matrix/matrix_test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;
using ostrel::matrix::test::waitUntil;
using session::SessionClientManager;
using session::SessionKeypair;

namespace {

AccountModel sessionAccount(const SessionKeypair &identity)
{
    return AccountModel{SessionClientManager::accountUserIdOf(identity.sessionId()), QStringLiteral("https://") + kSessionWebHost,
                        identity.mnemonic(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("session"), true,
                        QDateTime::currentDateTime()};
}

QByteArray filesStartingWith(const QString &path)
{
    QByteArray bytes;
    const QFileInfo info(path);
    for (const QFileInfo &file : QDir(info.path()).entryInfoList({info.fileName() + QStringLiteral("*")}, QDir::Files)) {
        QFile opened(file.filePath());
        if (opened.open(QIODevice::ReadOnly))
            bytes += opened.readAll();
    }
    return bytes;
}

} // namespace

class SessionAccountsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY2(m_network.start(), "the stand-in service-node network did not start");
    }

    void cleanupTestCase() { m_network.stop(); }

    void restoresAtStartAndEndsWithSignOutAndRemoval()
    {
        QTemporaryDir dir;
        const QString databasePath = dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        const AccountModel first = sessionAccount(SessionKeypair::generate());
        const AccountModel second = sessionAccount(SessionKeypair::generate());
        {
            auto database = std::make_shared<OstrelDatabase>(databasePath);
            AccountRepositoryImpl repository(database);
            await(repository.saveAccount(first));
            await(repository.saveAccount(second));
            await(repository.setActiveAccount(first.userId));
            database->close();
        }
        const QByteArray stored = filesStartingWith(databasePath);
        QVERIFY(stored.contains(first.userId.toUtf8()));
        QVERIFY(!stored.contains(first.accessToken.toUtf8()));

        auto container = containerOver(databasePath);
        const session::SessionNetworkConfig config = m_network.config();
        container->overrideWith(sessionClientManagerProvider,
                                [config](Ref &) { return std::make_shared<SessionClientManager>(config); });
        registerProtocols(*container);
        auto initialization = container->read(appInitializationProvider);
        QVERIFY(QTest::qWaitFor([&] { return !initialization->isLoading(); }, 20000));
        QVERIFY2(initialization->hasData(), qPrintable(initialization->error()));

        const auto manager = container->read(sessionClientManagerProvider);
        QCOMPARE(manager->clients().size(), 2u);
        QCOMPARE(manager->client(first.userId)->keypair().mnemonic(), first.accessToken);
        QVERIFY(*container->read(isLoggedInProvider));
        QVERIFY(waitUntil([&] { return manager->client(first.userId)->isOnline(); }));

        QVERIFY(waitUntil([&] { return container->read(activeAccountProvider)->userId() == first.userId; }));
        container->read(accountFlowsProvider)->signOut(nullptr, first.userId);
        QVERIFY(waitUntil([&] { return !manager->client(first.userId); }));
        container->read(accountFlowsProvider)->removeAccount(nullptr, second.userId);
        QVERIFY(waitUntil([&] { return !manager->hasClients(); }));
        QTest::qWait(300); // what the flows left under way
    }

private:
    session::test::ServiceNodeNetwork m_network;
};

QTEST_GUILESS_MAIN(SessionAccountsTest)
#include "tst_session_accounts.moc"
