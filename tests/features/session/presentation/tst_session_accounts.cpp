// Session accounts in the program's own start-up, room list and account
// flows: stored identities come back from their phrases in the secret store,
// count as signed in, list their own conversations in the merged list, and
// their clients end with sign-out and with removal.

#include "app/protocol_registration.h"
#include "core/router/router_provider.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/refusing_repository.h"
#include "features/accounts/domain/network_addresses.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/models/room_list_entries_model.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/session/presentation/providers/session_providers.h"
#include "features/session/presentation/providers/session_sign_in.h"

#include "features/session/service_node_network.h"
#include "matrix/matrix_test_support.h"

#include <QAbstractItemModelTester>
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

// The values are given by position, so their order must follow the fields of AccountModel. The
// phrase takes the place of the access token.
AccountModel sessionAccount(const SessionKeypair &identity)
{
    return AccountModel{SessionClientManager::accountUserIdOf(identity.sessionId()), QStringLiteral("https://") + kSessionWebHost,
                        identity.mnemonic(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("session"), true,
                        QDateTime::currentDateTime()};
}

// Reads the file and its neighbours with the same beginning. SQLite can keep recent writes in
// files beside the database, such as one ending in "-wal", and a search of the main file alone
// would miss them.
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

// The tests depend on their order. The first builds the container, the next ones work on it and
// check that it exists, and the sign-out test lets it go. The last test uses a container and a
// database of its own.
class SessionAccountsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Removes what an earlier run left in the support directory, so the start sees only what
        // this run stores.
        QDir(supportDirectory()).removeRecursively();
        QVERIFY2(m_network.start(), "the stand-in service-node network did not start");
    }

    void cleanupTestCase()
    {
        // The container goes first, so its clients end while the network they poll is still
        // running.
        m_container.reset();
        m_network.stop();
    }

    // Two stored identities, the first one active; the phrases go to the
    // secret store alone.
    void restoresStoredIdentitiesAtStart()
    {
        const QString databasePath = m_dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        {
            // The inner scope plays the part of an earlier run: the accounts are written and the
            // database is closed before the container opens the same file.
            auto database = std::make_shared<OstrelDatabase>(databasePath);
            AccountRepositoryImpl repository(database);
            await(repository.saveAccount(m_first));
            await(repository.saveAccount(m_second));
            // Set after both saves, so which account is active does not hang on the order of
            // saving.
            await(repository.setActiveAccount(m_first.userId));
            database->close();
        }
        const QByteArray stored = filesStartingWith(databasePath);
        // Finding the account ID shows that the right files were read. Without it, the missing
        // phrase in the next check could simply mean that nothing was found.
        QVERIFY(stored.contains(m_first.userId.toUtf8()));
        QVERIFY(!stored.contains(m_first.accessToken.toUtf8()));

        m_container = containerOver(databasePath);
        const session::SessionNetworkConfig config = m_network.config();
        // Overridden before anything reads the manager, so no client is made with another network.
        // The configuration is captured by value because the function may run after this test has
        // returned.
        m_container->overrideWith(sessionClientManagerProvider,
                                  [config](Ref &) { return std::make_shared<SessionClientManager>(config); });
        registerProtocols(*m_container);
        auto initialization = m_container->read(appInitializationProvider);
        // Reading the provider starts the initialisation. This wait keeps the event loop running
        // so that it can finish, for up to 20 seconds.
        QVERIFY(QTest::qWaitFor([&] { return !initialization->isLoading(); }, 20000));
        QVERIFY2(initialization->hasData(), qPrintable(initialization->error()));

        const auto manager = m_container->read(sessionClientManagerProvider);
        QCOMPARE(manager->clients().size(), 2u);
        // The phrase is not in the database, so a client with this phrase shows that it came back
        // from the secret store.
        QCOMPARE(manager->client(m_first.userId)->keypair().mnemonic(), m_first.accessToken);
        QVERIFY(*m_container->read(isLoggedInProvider));
        // The start does not promise a connection, so the client may come online a little later.
        QVERIFY(waitUntil([&] { return manager->client(m_first.userId)->isOnline(); }));
    }

    // Each identity's conversations are its own rows: the same contact
    // writing to both identities is two rows, one per account.
    void listsEachIdentitysConversations()
    {
        QVERIFY(m_container);
        const auto manager = m_container->read(sessionClientManagerProvider);
        // The peer is started but not adopted, so it belongs to no account and adds no rows of its
        // own to the list.
        const auto peer = await(manager->startClient(SessionKeypair::generate()));
        // The room is named after the contact, so both accounts have a row with this same room ID
        // and only the user ID tells them apart.
        const QString room = QStringLiteral("sess_") + peer->sessionId();
        QVERIFY(await(peer->sendMessage(idOf(m_first), QStringLiteral("to the first"))).sent());
        QVERIFY(await(peer->sendMessage(idOf(m_second), QStringLiteral("to the second"))).sent());
        QVERIFY(waitUntil([&] { return rowOf(room, m_first.userId) && rowOf(room, m_second.userId); }));

        const OstrelRoomSummary row = *rowOf(room, m_first.userId);
        // Without a profile name the ID is cut to its first 8 and last 4 characters, 15 with the
        // dots between them.
        QCOMPARE(row.displayName, peer->sessionId().left(8) + QStringLiteral("...") + peer->sessionId().right(4));
        QCOMPARE(row.lastMessagePreview, QStringLiteral("to the first"));
        QCOMPARE(row.unreadCount, 1);
        QCOMPARE(row.protocol, QStringLiteral("session"));
        QVERIFY(row.isDirect && row.isEncrypted);
        QCOMPARE(rowOf(room, m_second.userId)->lastMessagePreview, QStringLiteral("to the second"));

        const auto first = manager->client(m_first.userId);
        QVERIFY(await(first->sendMessage(peer->sessionId(), QStringLiteral("a reply"))).sent());
        QVERIFY(waitUntil([&] { return rowOf(room, m_first.userId)->lastMessagePreview == QStringLiteral("a reply"); }));
        // The reply replaced the preview but left the unread count alone; only markAsRead brings
        // it to 0.
        QCOMPARE(rowOf(room, m_first.userId)->unreadCount, 1);
        first->markAsRead(peer->sessionId());
        QVERIFY(waitUntil([&] { return rowOf(room, m_first.userId)->unreadCount == 0; }));
        // Reading under the first identity must not touch the row that the same contact has under
        // the second.
        QCOMPARE(rowOf(room, m_second.userId)->unreadCount, 1);
        // The manager does not hold the peer, so the test has to end its polling itself.
        peer->destroy();
    }

    // A room row marks a Session account by its display name, else by its
    // Session ID as the network writes it, cut; the profile shows it whole.
    void namesEachAccountAsItsNetworkWritesIt()
    {
        QVERIFY(m_container);
        const auto accounts = m_container->read(allAccountsProvider);
        const auto repository = m_container->read(accountRepositoryProvider);
        await(repository->updateAccountProfile(m_second.userId, QStringLiteral("Bob (restored)"), std::nullopt));
        // The new name is stored first and reaches the marks afterwards, so the test waits for it.
        QVERIFY(waitUntil([&] { return accounts->marks().value(m_second.userId) == QStringLiteral("Bob (restored)"); }));
        const QString id = idOf(m_first);
        // The first account has no display name, so its mark is the cut ID, without the "sess_"
        // that its account ID begins with.
        QCOMPARE(accounts->marks().value(m_first.userId).toString(), id.left(8) + QStringLiteral("...") + id.right(4));
        QVERIFY(waitUntil([&] { return m_container->read(activeAccountProvider)->userId() == m_first.userId; }));
        QCOMPARE(m_container->read(activeAccountProvider)->shownUserId(), id);
        // With no display name set, the name falls back to the whole ID, not to the cut form used
        // in rows.
        QCOMPARE(m_container->read(activeAccountProvider)->name(), id);

        RoomListEntriesModel rows;
        // Checks the model's consistency whenever it signals a change and reports a breach as a
        // failure of this test.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Marks and entries are set separately; a row finds its mark through the user ID of its
        // room.
        rows.setAccountMarks(accounts->marks());
        QList<RoomListEntry> entries;
        for (const AccountModel *account : {&m_first, &m_second}) {
            RoomListEntry entry;
            entry.kind = RoomListEntry::Kind::Room;
            entry.room.roomId = QStringLiteral("sess_") + idOf(*account);
            entry.room.userId = account->userId;
            entries << entry;
        }
        rows.setEntries(entries);
        QCOMPARE(rows.data(rows.index(0), RoomListEntriesModel::AccountMarkRole).toString(), id.left(8) + QStringLiteral("...") + id.right(4));
        QCOMPARE(rows.data(rows.index(1), RoomListEntriesModel::AccountMarkRole).toString(), QStringLiteral("Bob (restored)"));
    }

    void endsClientsWithSignOutAndRemoval()
    {
        QVERIFY(m_container);
        const auto manager = m_container->read(sessionClientManagerProvider);
        QVERIFY(waitUntil([&] { return m_container->read(activeAccountProvider)->userId() == m_first.userId; }));
        // Each flow ends by making the next account active, or by going to the
        // sign-in when none is left: only then is the container let go.
        QObject view;
        // Taken before the flows begin, so the final move to the sign-in can be watched.
        const auto router = m_container->read(routerProvider);
        m_container->read(accountFlowsProvider)->signOut(&view, m_first.userId);
        QVERIFY(waitUntil([&] { return !manager->client(m_first.userId); }));
        // The rows follow the client's removal with a delay, so the list is waited for separately.
        QVERIFY(waitUntil([&] { return rooms(m_first.userId).isEmpty(); }));
        // The second account must be active before its own removal begins, or the two flows would
        // overlap.
        QVERIFY(waitUntil([&] { return m_container->read(activeAccountProvider)->userId() == m_second.userId; }));
        m_container->read(accountFlowsProvider)->removeAccount(&view, m_second.userId);
        QVERIFY(waitUntil([&] { return !manager->hasClients(); }));
        QVERIFY(waitUntil([&] { return rooms(m_second.userId).isEmpty(); }));
        // Removing the last account leaves nothing to make active, so this flow ends at the
        // sign-in.
        QVERIFY(waitUntil([&] { return router->location() == QStringLiteral("/login"); }));
        m_container.reset();
    }

    // A store that fails leaves no client registered or polling, and the
    // failure reaches the sign-in; the retry registers one client.
    void signsInOnlyOnceTheAccountIsStored()
    {
        // A fresh file, so the accounts of the earlier tests are not found here and the login
        // state starts out empty.
        const QString databasePath = m_dir.filePath(QStringLiteral("sign_in.sqlite"));
        auto container = containerOver(databasePath);
        const session::SessionNetworkConfig config = m_network.config();
        container->overrideWith(sessionClientManagerProvider,
                                [config](Ref &) { return std::make_shared<SessionClientManager>(config); });
        // Shared with the repository override, so flipping the flag later makes the same container
        // accept the save.
        auto refusing = std::make_shared<bool>(true);
        refuseSavingWhile(*container, refusing);
        registerProtocols(*container);
        const auto manager = container->read(sessionClientManagerProvider);
        const SessionKeypair identity = SessionKeypair::generate();

        // await passes the failure of the sign-in on as an exception, which is how the refused
        // save becomes visible here.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 await(signInSessionIdentity(*container, identity, QStringLiteral("Ada"))));
        QVERIFY(!manager->hasClients());
        QVERIFY(!*container->read(isLoggedInProvider));

        *refusing = false;
        // The same identity again: had the failed attempt left a client behind, the checks on the
        // manager would show it.
        await(signInSessionIdentity(*container, identity, QStringLiteral("Ada")));
        const QString userId = SessionClientManager::accountUserIdOf(identity.sessionId());
        QCOMPARE(manager->clients().size(), 1u);
        QVERIFY(*container->read(isLoggedInProvider));
        const std::optional<AccountModel> stored = await(container->read(accountRepositoryProvider)->getActiveAccount());
        QVERIFY(stored);
        QCOMPARE(stored->userId, userId);
        // The repository joins the phrase to the account again when it is read, while the search
        // of the database files below must not find it.
        QCOMPARE(stored->accessToken, identity.mnemonic());
        QCOMPARE(stored->displayName, QStringLiteral("Ada"));
        QVERIFY(!filesStartingWith(databasePath).contains(identity.mnemonic().toUtf8()));
        // Ends the client before the local container goes out of scope, while the network is still
        // there.
        manager->disposeAll();
    }

private:
    // Cuts the five characters of "sess_" from the account ID and leaves the Session ID.
    static QString idOf(const AccountModel &account) { return account.userId.mid(5); }

    // The list merges the rooms of all accounts, so this picks the rows of one. It reads the
    // provider afresh on each call, which lets waits see new rows.
    QList<OstrelRoomSummary> rooms(const QString &userId)
    {
        QList<OstrelRoomSummary> rows;
        for (const OstrelRoomSummary &row : m_container->read(roomListProvider)->rooms()) {
            if (row.userId == userId)
                rows << row;
        }
        return rows;
    }

    // Returns a copy, so a row kept by a test does not change with the list. An empty result
    // counts as false, which makes the call usable as a condition in a wait.
    std::optional<OstrelRoomSummary> rowOf(const QString &roomId, const QString &userId)
    {
        for (const OstrelRoomSummary &row : rooms(userId)) {
            if (row.roomId == roomId)
                return row;
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so a container still held at the end goes before the
    // directory with its database and before the network.
    session::test::ServiceNodeNetwork m_network;
    QTemporaryDir m_dir;
    // Made once with the test object, so all tests speak of the same two identities.
    const AccountModel m_first = sessionAccount(SessionKeypair::generate());
    const AccountModel m_second = sessionAccount(SessionKeypair::generate());
    std::unique_ptr<ProviderContainer> m_container;
};

QTEST_GUILESS_MAIN(SessionAccountsTest)
#include "tst_session_accounts.moc"
