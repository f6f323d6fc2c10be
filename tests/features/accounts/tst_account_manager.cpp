// The account manager, the account providers and the start-up
// initialisation. Clients here point at a closed port: initialising from a
// stored login needs no server, and logging out fails as it does offline.

#include "account_test_support.h"
#include "database/database_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/accounts/presentation/providers/sync_store_notice.h"
#include "matrix/store/matrix_database.h"

#include <QDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Checks which client is current as accounts come and go, first on an AccountManager alone, then
// in a provider container started over saved accounts. The start-up tests follow one order:
// store() fills the database file and closes it, containerOver() opens it again, initialize()
// waits for the restore, and only then are providers read. The tests share m_databasePath and
// m_warnings, which init() renews before each of them. Failed logouts and failed restores do not
// throw here; they show up as text in m_warnings.
const QString offline = QStringLiteral("http://127.0.0.1:1");

// The default token serves tests that never look at it; those that compare tokens pass a different
// one for each account or each attempt.
AccountModel account(const QString &userId, const QString &token = QStringLiteral("syt_token"))
{
    return storedMatrixAccount(userId, offline, token);
}

// Gets the path from the program's own naming functions, so an id such as @a/slash:mgr needs no
// file name worked out by hand.
QString storeFileOf(const QString &userId)
{
    return matrix::matrixDatabasePath(AccountManager::clientNameFor(userId));
}

// Keeps the order in which clients() is iterated, which the start-up tests compare as well as the
// ids themselves.
QStringList userIdsOf(const AccountManager &manager)
{
    QStringList ids;
    for (const auto &[userId, client] : manager.clients())
        ids.append(userId);
    return ids;
}

} // namespace

class TestAccountManager : public QObject
{
    Q_OBJECT

    std::unique_ptr<WarningLog> m_warnings;
    // Owns the folder of the test database; assigning a new one in init() deletes the previous
    // test's folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_databasePath;

    // Accounts stored before the program starts; the last one is active.
    void store(const std::vector<AccountModel> &accounts)
    {
        // A separate database object on the same file, used only to write the rows; the container
        // later opens its own.
        auto database = std::make_shared<OstrelDatabase>(m_databasePath);
        AccountRepositoryImpl repository(database);
        for (const AccountModel &stored : accounts)
            await(repository.saveAccount(stored));
        // Comes after all saves so that exactly the last id ends up active. The list must not be
        // empty, since back() needs an element.
        await(repository.setActiveAccount(accounts.back().userId));
        // Closed before any container opens the file, so the start-up finds finished data and no
        // second open connection.
        database->close();
    }

    // Runs the start-up initialisation to its end, at most ten seconds. Loading also ends when the
    // initialisation fails, so the second check asks for data and prints the provider's error if
    // there is none.
    static void initialize(ProviderContainer &container)
    {
        auto initialization = container.read(appInitializationProvider);
        QVERIFY(QTest::qWaitFor([&] { return !initialization->isLoading(); }, 10000));
        QVERIFY2(initialization->hasData(), qPrintable(initialization->error()));
    }

private Q_SLOTS:
    // One log serves the whole run; init() empties it, so each test sees just its own warnings.
    void initTestCase() { m_warnings = std::make_unique<WarningLog>(); }

    void init()
    {
        // The last test's values go now; TDLib folders stay, since a TDLib
        // client still closing aborts the process when its folder goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QDir support(supportDirectory());
        for (const QFileInfo &entry : support.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (entry.isDir() && !entry.isSymLink() && entry.fileName().startsWith(QLatin1String("tdlib_")))
                continue;
            // isDir() follows links, so a link to a folder has to be told apart here: it is
            // removed as a file, and the folder it points to keeps its contents.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
        QVERIFY(QDir().mkpath(supportDirectory()));
        m_dir = std::make_unique<QTemporaryDir>();
        m_databasePath = m_dir->filePath(QStringLiteral("ostrel_app.sqlite"));
        // Cleared last, so that warnings caused by deleting the previous test's objects are not
        // counted for the coming one.
        m_warnings->clear();
    }

    // Initialising clients makes none of them current, and choosing an id without a client changes
    // nothing. Removing @c leaves @b current, removing @b hands over to @a, and removing @a leaves
    // nobody logged in.
    void currentClientPassesToTheFirstOneLeft()
    {
        AccountManager manager;
        for (const char *id : {"@a:mgr", "@b:mgr", "@c:mgr"})
            await(manager.initClient(account(QString::fromLatin1(id))));
        QVERIFY(!manager.activeUserId());
        manager.setActiveUserId(QStringLiteral("@b:mgr"));
        manager.setActiveUserId(QStringLiteral("@nobody:mgr"));
        QCOMPARE(manager.activeUserId(), std::optional<QString>(QStringLiteral("@b:mgr")));
        QVERIFY(manager.isLoggedIn());

        await(manager.removeClient(QStringLiteral("@c:mgr")));
        QCOMPARE(manager.activeUserId(), std::optional<QString>(QStringLiteral("@b:mgr")));
        // The logout request cannot reach a server, yet the client is removed all the same; the
        // failure is only logged, with its reason after this prefix.
        QVERIFY(m_warnings->contains(QStringLiteral("Error logging out @c:mgr: ")));
        await(manager.removeClient(QStringLiteral("@b:mgr")));
        QCOMPARE(manager.activeUserId(), std::optional<QString>(QStringLiteral("@a:mgr")));
        await(manager.removeClient(QStringLiteral("@nobody:mgr")));
        await(manager.removeClient(QStringLiteral("@a:mgr")));
        QVERIFY(!manager.activeUserId());
        QVERIFY(!manager.isLoggedIn());
        QVERIFY(manager.clients().empty());
    }

    // Both clients are removed, but only the purge may delete a store file: @b's plain removal
    // leaves its file on disk. The slash in the first id shows that such an id still leads to one
    // existing file.
    void purgeDeletesOnlyItsOwnStoreFile()
    {
        AccountManager manager;
        await(manager.initClient(account(QStringLiteral("@a/slash:mgr"))));
        await(manager.initClient(account(QStringLiteral("@b:mgr"))));
        QVERIFY(QFile::exists(storeFileOf(QStringLiteral("@a/slash:mgr"))));
        QVERIFY(QFile::exists(storeFileOf(QStringLiteral("@b:mgr"))));

        await(manager.removeClientAndPurge(QStringLiteral("@a/slash:mgr")));
        await(manager.removeClient(QStringLiteral("@b:mgr")));
        QVERIFY(!QFile::exists(storeFileOf(QStringLiteral("@a/slash:mgr"))));
        QVERIFY(QFile::exists(storeFileOf(QStringLiteral("@b:mgr"))));
        QVERIFY(!m_warnings->contains(QStringLiteral("Error deleting Matrix DB")));
    }

    // The first client for a user id wins: neither a second initClient() nor restoreClient()
    // replaces it or its token, so "second" and "third" are dropped.
    void heldClientKeepsItsLogin()
    {
        AccountManager manager;
        await(manager.initClient(account(QStringLiteral("@a:mgr"), QStringLiteral("first"))));
        await(manager.initClient(account(QStringLiteral("@a:mgr"), QStringLiteral("second"))));
        await(manager.restoreClient(account(QStringLiteral("@a:mgr"), QStringLiteral("third"))));
        QCOMPARE(manager.client(QStringLiteral("@a:mgr"))->accessToken(), QStringLiteral("first"));
        await(manager.disposeAll());
        QVERIFY(manager.clients().empty());
    }

    void startUpRestoresEveryAccountInTableOrder()
    {
        store({account(QStringLiteral("@a:mgr"), QStringLiteral("token-a")), account(QStringLiteral("@b:mgr"), QStringLiteral("token-b"))});
        auto container = containerOver(m_databasePath);
        initialize(*container);

        auto manager = container->read(accountManagerProvider);
        QCOMPARE(userIdsOf(*manager), (QStringList{"@a:mgr", "@b:mgr"}));
        QCOMPARE(manager->client(QStringLiteral("@a:mgr"))->accessToken(), QStringLiteral("token-a"));
        QCOMPARE(container->read(mediaCredentialsProvider)->accounts.size(), 2);
        // Both accounts have the same homeserver, so the URL alone fits either token. The first
        // account in table order supplies it, token-a, although @b is the active one.
        QCOMPARE(container->read(mediaCredentialsProvider)->accessTokenFor(QUrl(offline + QStringLiteral("/media"))),
                 std::optional<QString>(QStringLiteral("token-a")));
        QVERIFY(*container->read(isLoggedInProvider));
        QCOMPARE(container->read(activeMatrixClientProvider)->userId(), QStringLiteral("@b:mgr"));
        auto active = container->read(activeAccountProvider);
        // The client is there as soon as the initialisation ends, while the account's data may
        // arrive later, so this waits for it.
        QVERIFY(QTest::qWaitFor([&] { return active->hasAccount(); }));
        QCOMPARE(active->userId(), QStringLiteral("@b:mgr"));
    }

    // The active account's store cannot be opened (a folder stands in its
    // place): it is logged and skipped, the other account is restored and
    // becomes the active one, so the start does not end on the sign-in page.
    void failingActiveAccountGivesWayToOneThatRestores()
    {
        QVERIFY(QDir().mkpath(storeFileOf(QStringLiteral("@broken:mgr"))));
        // The broken account goes last because store() marks the last one active.
        store({account(QStringLiteral("@fine:mgr")), account(QStringLiteral("@broken:mgr"))});
        auto container = containerOver(m_databasePath);
        initialize(*container);

        QVERIFY(m_warnings->contains(QStringLiteral("Failed to restore session for @broken:mgr: ")));
        QCOMPARE(userIdsOf(*container->read(accountManagerProvider)), QStringList{"@fine:mgr"});
        QVERIFY(*container->read(isLoggedInProvider));
        QCOMPARE(container->read(activeMatrixClientProvider)->userId(), QStringLiteral("@fine:mgr"));
        auto active = container->read(activeAccountProvider);
        QVERIFY(QTest::qWaitFor([&] { return active->hasAccount(); }));
        QCOMPARE(active->userId(), QStringLiteral("@fine:mgr"));
    }

    // The Matrix account is restored but not made current. Unlike a failed restore, an active
    // account of another protocol is a valid choice that no Matrix client may take over.
    void activeTelegramAccountLeavesNoCurrentMatrixClient()
    {
        // Filled by position, so these values have to follow the order of AccountModel's members.
        AccountModel telegram{QStringLiteral("tg_42"), QStringLiteral("https://telegram.org"), QStringLiteral("tdlib_session"),
                              std::nullopt, std::nullopt, std::nullopt, QStringLiteral("telegram"), false, {}};
        store({account(QStringLiteral("@m:mgr")), telegram});
        auto container = containerOver(m_databasePath);
        initialize(*container);

        QCOMPARE(userIdsOf(*container->read(accountManagerProvider)), QStringList{"@m:mgr"});
        QVERIFY(!container->read(activeMatrixClientProvider));
    }

    // While a client cannot store what it synced, the user reads which
    // account, why and when it tries again; the notice goes once it stores.
    void storeFailureIsToldUntilTheClientStoresAgain()
    {
        auto manager = std::make_shared<AccountManager>();
        await(manager->initClient(account(QStringLiteral("@a:mgr"))));
        await(manager->initClient(account(QStringLiteral("@b:mgr"))));
        SyncStoreNotice notice(manager);
        QSignalSpy changes(&notice, &SyncStoreNotice::changed);
        const auto a = manager->client(QStringLiteral("@a:mgr"));
        const auto b = manager->client(QStringLiteral("@b:mgr"));

        // The delay is given in milliseconds and shown in seconds: 4000 becomes "4 s".
        Q_EMIT a->storeFailed(matrix::MatrixError::storage(QStringLiteral("database or disk is full")), 4000);
        QVERIFY(notice.message().contains(QStringLiteral("@a:mgr")));
        QVERIFY(notice.message().contains(QStringLiteral("database or disk is full")));
        QVERIFY(notice.message().contains(QStringLiteral("tries again in 4 s")));
        Q_EMIT b->storeFailed(matrix::MatrixError::storage(QStringLiteral("disk full")), 2000);
        Q_EMIT a->storeRecovered();
        // @a has recovered but @b still fails, so the notice has to stay until both can store
        // again.
        QVERIFY(!notice.message().isEmpty());
        Q_EMIT b->storeRecovered();
        QCOMPARE(notice.message(), QString());
        // Four signals, three changes: while both accounts fail, one of the signals leaves the
        // shown message as it was and is not announced.
        QCOMPARE(changes.count(), 3);

        // A client that goes away takes its failure with it.
        Q_EMIT a->storeFailed(matrix::MatrixError::storage(QStringLiteral("disk full")), 2000);
        await(manager->removeClient(QStringLiteral("@a:mgr")));
        QCOMPARE(notice.message(), QString());
        await(manager->disposeAll());
    }

    // Nothing is stored first, so the initialisation runs over a database without accounts and
    // still has to end with data, not with an error.
    void withoutAccountsNobodyIsSignedIn()
    {
        auto container = containerOver(m_databasePath);
        initialize(*container);
        QVERIFY(!*container->read(isLoggedInProvider));
        QVERIFY(!container->read(activeMatrixClientProvider));
    }

    void demoModeShowsTheDemoAccount()
    {
        store({account(QStringLiteral("@stored:mgr"))});
        auto container = containerOver(m_databasePath);
        initialize(*container);
        // Switched on after the start-up has restored @stored:mgr, so the demo account has to hide
        // a client that already exists.
        container->read(isDemoModeProvider)->enable();

        QVERIFY(*container->read(isLoggedInProvider));
        QVERIFY(!container->read(activeMatrixClientProvider));
        auto active = container->read(activeAccountProvider);
        // Checked without waiting: the demo account is there at once.
        QVERIFY(active->hasData());
        QCOMPARE(active->name(), QStringLiteral("Demo User"));
    }
};

QTEST_GUILESS_MAIN(TestAccountManager)
#include "tst_account_manager.moc"
