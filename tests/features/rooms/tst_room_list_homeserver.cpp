// The room list and the room preferences against the test homeserver: two
// signed-in accounts of the program, and others who write to them.

#include "features/accounts/account_test_support.h"
#include "features/accounts/homeserver_login.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/rooms/presentation/providers/pending_invites_provider.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/presentation/providers/room_list_screen_provider.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include <QDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// Keeps the order of the rows, so comparing two results also compares how the list is sorted.
QStringList roomIdsOf(const QList<OstrelRoomSummary> &rows)
{
    QStringList ids;
    for (const OstrelRoomSummary &row : rows)
        ids << row.roomId;
    return ids;
}

// Reads the list anew at each call, which lets the waiting lambdas see changes. The first row with
// the id is returned as a copy, or nothing when the room is not listed; callers that use the
// result directly have waited for the row before.
std::optional<OstrelRoomSummary> rowOf(ProviderContainer &container, const QString &roomId)
{
    for (const OstrelRoomSummary &row : container.read(roomListProvider)->rooms()) {
        if (row.roomId == roomId)
            return row;
    }
    return std::nullopt;
}

QString createRoomWith(matrix::MatrixClient &creator, const QString &name, const QString &invitee)
{
    // The invitee is only invited. The room gets a row in the program once that account has
    // joined.
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name;
    options.invite = {invitee};
    return await(creator.createRoom(options));
}

} // namespace

// One program with two accounts runs through all the tests, while Carol writes from a client
// outside it. The slots run in the order they are declared and build on each other: rooms joined
// early are still listed later, the pin set in one test is what the next one looks for, and tests
// that switch to Bob's account switch back to Alice's. The account is removed last, since clientOf
// needs a client for it.
class RoomListHomeserverTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after the directory that holds its database, so it is destroyed before the
    // directory is deleted.
    std::unique_ptr<ProviderContainer> m_container;
    TestUser m_alice;
    TestUser m_bob;
    AccountModel m_aliceAccount;
    AccountModel m_bobAccount;
    std::unique_ptr<matrix::MatrixClient> m_carol;

    // Looks the manager up at each call, because a restart replaces the container and with it the
    // manager.
    AccountManager &manager() { return *m_container->read(accountManagerProvider); }
    // Dereferences what the manager returns, so the account must be signed in; for a removed
    // account the manager returns null.
    matrix::MatrixClient &clientOf(const AccountModel &account) { return *manager().client(account.userId); }

    // Serves for the first start and for the restart. It writes both accounts into the database
    // file, then builds a container over that file, as if the program found them there from an
    // earlier run.
    void startProgram()
    {
        auto database = std::make_shared<OstrelDatabase>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        AccountRepositoryImpl repository(database);
        await(repository.saveAccount(m_bobAccount));
        await(repository.saveAccount(m_aliceAccount));
        await(repository.setActiveAccount(m_aliceAccount.userId));
        // This connection is closed before the container opens the same file.
        database->close();
        m_container = containerOver(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        auto initialization = m_container->read(appInitializationProvider);
        // Loading can end in data or in an error. The wait ends with either, and the next check
        // prints the error.
        QVERIFY(QTest::qWaitFor([&] { return !initialization->isLoading(); }, 20000));
        QVERIFY2(initialization->hasData(), qPrintable(initialization->error()));
        // An account that has a sync token knows the point from which its sync goes on. The tests
        // wait for both, as they use both clients straight away.
        QVERIFY(waitUntil([&] { return !clientOf(m_aliceAccount).syncToken().isEmpty() && !clientOf(m_bobAccount).syncToken().isEmpty(); }));
    }

    // Returns after the room has its row in the merged list, so callers may use rowOf without
    // checking it first.
    void join(const AccountModel &account, const QString &roomId)
    {
        await(clientOf(account).joinRoom(roomId));
        QVERIFY(waitUntil([&] { return rowOf(*m_container, roomId).has_value(); }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in this slot skips the tests of the class too, and the members below stay null;
        // the cleanup has to allow for that.
        SKIP_WITHOUT_HOMESERVER();
        // Sends the standard locations to test directories, away from the data of an installed
        // program.
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        m_alice = registerUser(QStringLiteral("listalice"));
        m_bob = registerUser(QStringLiteral("listbob"));
        m_aliceAccount = storedLogin(m_alice);
        m_bobAccount = storedLogin(m_bob);
        // Carol has a database file of her own and is not known to the program's account manager.
        m_carol = loggedInClient(*m_dir, QStringLiteral("carol.sqlite"), registerUser(QStringLiteral("listcarol")));
        startProgram();
    }

    void cleanupTestCase()
    {
        // The program ends before Carol's client does. She is null when the tests were skipped.
        m_container.reset();
        if (m_carol)
            await(m_carol->dispose());
    }

    // Both accounts' rooms, newest activity first; a new message moves its
    // room up and counts as unread until the room is read.
    void listsEveryAccountsRoomsByActivity()
    {
        const QString alpha = createRoomWith(*m_carol, QStringLiteral("Alpha"), m_alice.userId());
        const QString beta = createRoomWith(*m_carol, QStringLiteral("Beta"), m_bob.userId());
        join(m_aliceAccount, alpha);
        join(m_bobAccount, beta);

        // Beta is written to first and has to lead; the later message to Alpha must then turn the
        // two around. Only the first two rows are compared, so other rooms further down do not
        // matter.
        await(m_carol->room(beta)->sender().sendText(QStringLiteral("first")));
        QVERIFY(waitUntil([&] { return roomIdsOf(m_container->read(roomListProvider)->rooms()).mid(0, 2) == QStringList{beta, alpha}; }));
        // The list is merged, so each row has to say which account it came from.
        QCOMPARE(rowOf(*m_container, beta)->userId, m_bobAccount.userId);
        QCOMPARE(rowOf(*m_container, alpha)->userId, m_aliceAccount.userId);

        await(m_carol->room(alpha)->sender().sendText(QStringLiteral("second")));
        QVERIFY(waitUntil([&] { return roomIdsOf(m_container->read(roomListProvider)->rooms()).mid(0, 2) == QStringList{alpha, beta}; }));
        // The order and the count are waited for separately, so they need not arrive in the same
        // update.
        QVERIFY(waitUntil([&] { return rowOf(*m_container, alpha)->unreadCount > 0; }));
        QCOMPARE(rowOf(*m_container, alpha)->lastMessagePreview, QStringLiteral("second"));
        const int unreadBefore = m_container->read(roomListProvider)->totalUnread();

        await(clientOf(m_aliceAccount).room(alpha)->sender().markAsRead());
        QVERIFY(waitUntil([&] { return rowOf(*m_container, alpha)->unreadCount == 0; }));
        // The total falls but need not reach zero, since Bob's message in Beta has not been read
        // here.
        QVERIFY(m_container->read(roomListProvider)->totalUnread() < unreadBefore);
    }

    // A restarted program names the sender of a room's preview as before,
    // here the own user, whose member event a room's summary lacks.
    void aRestartKeepsThePreviewsSenderNamed()
    {
        const QString room = createRoomWith(*m_carol, QStringLiteral("Gamma"), m_alice.userId());
        join(m_aliceAccount, room);
        matrix::ApiPath displayName = matrix::ApiPath::clientV3();
        displayName.lit(u"profile").arg(m_alice.userId()).lit(u"displayname");
        await(clientOf(m_aliceAccount).transport().sendJson(matrix::HttpRequest::put(displayName, QJsonObject{{"displayname", "Alice Liddell"}})));
        // The server renames her in the room after it has answered.
        QVERIFY(waitUntil([&] { return clientOf(m_aliceAccount).room(room)->memberDisplayName(m_alice.userId()) == QStringLiteral("Alice Liddell"); }));
        // Sent only after the new name is known in the room, so that the preview cannot be made
        // with the old one.
        await(clientOf(m_aliceAccount).room(room)->sender().sendText(QStringLiteral("from alice")));
        QVERIFY(waitUntil([&] { return rowOf(*m_container, room)->lastMessageSender == QStringLiteral("Alice Liddell"); }));
        // The clients are shut down before the container goes and a new one opens the same files.
        await(manager().disposeAll());

        m_container.reset();
        startProgram();
        // The row must be there as soon as the start has finished; only the sender's name below is
        // given time.
        QVERIFY(rowOf(*m_container, room).has_value());
        QTRY_COMPARE(rowOf(*m_container, room)->lastMessageSender.value_or(QString()), QStringLiteral("Alice Liddell"));
    }

    // The merged list shows every account's rooms: one of the account that
    // is not the active one makes it active, and opens over its client.
    void aRoomOfTheOtherAccountOpens()
    {
        const QString room = createRoomWith(*m_carol, QStringLiteral("Delta"), m_bob.userId());
        join(m_bobAccount, room);
        // The test proves something only if the other account is active when it begins.
        QCOMPARE(manager().activeClient()->userId(), m_aliceAccount.userId);

        ChatRoom chat(*m_container);
        // Setting the room id is the only step taken: the switch to Bob's account must follow from
        // it.
        chat.setRoomId(room);
        QTRY_COMPARE(chat.title(), QStringLiteral("Delta"));
        QTRY_VERIFY(chat.isLoaded());
        QCOMPARE(m_container->read(activeMatrixClientProvider)->userId(), m_bobAccount.userId);
        auto active = m_container->read(activeAccountProvider);
        QTRY_COMPARE(active->userId(), m_bobAccount.userId);

        // Later tests expect Alice's account to be active again.
        m_container->read(accountFlowsProvider)->switchAccount(nullptr, m_aliceAccount.userId);
        QTRY_COMPARE(manager().activeClient()->userId(), m_aliceAccount.userId);
    }

    void invitesComeAndGo()
    {
        const QString accepted = createRoomWith(*m_carol, QStringLiteral("Gamma"), m_alice.userId());
        const QString rejected = createRoomWith(*m_carol, QStringLiteral("Delta"), m_alice.userId());
        auto invites = [&] { return roomIdsOf(m_container->read(pendingInvitesProvider)->invites()); };
        QVERIFY(waitUntil([&] { return invites().contains(accepted) && invites().contains(rejected); }));
        // An invitation is listed among the invites only; it has no room row until it is accepted.
        QVERIFY(!rowOf(*m_container, accepted));
        // The search narrows the invitations the list shows as it does its rooms.
        auto listed = [&] { return roomIdsOf(m_container->read(roomListScreenProvider)->layout().invites); };
        // "gam" finds "Gamma" whatever the case and leaves "Delta" out.
        m_container->read(roomSearchQueryProvider)->setQuery(QStringLiteral("gam"));
        QVERIFY(listed().contains(accepted));
        QVERIFY(!listed().contains(rejected));
        // The query belongs to the container, so it would go on filtering in the later tests if it
        // were not cleared.
        m_container->read(roomSearchQueryProvider)->setQuery(QString());
        QVERIFY(listed().contains(rejected));

        join(m_aliceAccount, accepted);
        QVERIFY(waitUntil([&] { return !invites().contains(accepted); }));
        // Rejecting is the same call as leaving; the account was never joined to this room.
        await(clientOf(m_aliceAccount).room(rejected)->admin().leave());
        QVERIFY(waitUntil([&] { return !invites().contains(rejected); }));
        QVERIFY(!rowOf(*m_container, rejected));
    }

    void leavingRemovesTheRow()
    {
        const QString left = createRoomWith(*m_carol, QStringLiteral("Epsilon"), m_alice.userId());
        join(m_aliceAccount, left);
        await(clientOf(m_aliceAccount).room(left)->admin().leave());
        QVERIFY(waitUntil([&] { return !rowOf(*m_container, left); }));
    }

    // Pins, hidden rooms and modes set here reach the account's other
    // device through account data, and the other way round.
    void preferencesFollowTheAccount()
    {
        // The result is dropped: the service is read so that it exists before the preferences
        // change.
        m_container->read(roomPrefsServiceProvider);
        auto prefs = m_container->read(roomPrefsProvider);
        // A second login of the same user with its own database. What it sees of the preferences
        // has come through the server.
        const std::unique_ptr<matrix::MatrixClient> otherDevice = loggedInClient(*m_dir, QStringLiteral("alice2.sqlite"), m_alice);

        prefs->togglePin(QStringLiteral("!pinned:localhost"));
        prefs->setNotifyMode(QStringLiteral("!muted:localhost"), RoomNotifyMode::Mute);
        QVERIFY(waitUntil([&] {
            // The parsed content is optional, so an answer that is not there yet counts as not
            // arrived and the wait goes on.
            const auto seen = roomPrefsFromContent(otherDevice->accountData(QString(roomPrefsEventType)));
            return seen && seen->pinnedRoomIds == QStringList{"!pinned:localhost"}
                && seen->notifyMode(QStringLiteral("!muted:localhost")) == RoomNotifyMode::Mute;
        }));

        // Starts from the current state and changes the hidden rooms alone. Comparing the whole
        // state afterwards shows that the pin and the muted room survive the way back.
        RoomPrefsState fromThere = prefs->state();
        fromThere.hiddenRoomIds = {QStringLiteral("!hidden:localhost")};
        await(otherDevice->setAccountData(QString(roomPrefsEventType), roomPrefsContent(fromThere)));
        QVERIFY(waitUntil([&] { return prefs->state() == fromThere; }));
        await(otherDevice->dispose());
    }

    // Switching accounts never carries one account's preferences into the
    // other's account data.
    void aSwitchKeepsPreferencesApart()
    {
        auto prefs = m_container->read(roomPrefsProvider);
        // Relies on the pin from the test before; with empty preferences there would be nothing
        // that could leak.
        QVERIFY(!prefs->state().pinnedRoomIds.isEmpty());
        m_container->read(accountFlowsProvider)->switchAccount(nullptr, m_bobAccount.userId);
        QVERIFY(waitUntil([&] { return m_container->read(activeMatrixClientProvider)->userId() == m_bobAccount.userId; }));
        m_container->read(roomPrefsServiceProvider);
        // Checked without waiting: Alice's pin must not be visible for Bob even for a moment after
        // the switch.
        QCOMPARE(prefs->state(), RoomPrefsState{});

        prefs->togglePin(QStringLiteral("!bobs:localhost"));
        QVERIFY(waitUntil([&] { return !clientOf(m_bobAccount).accountData(QString(roomPrefsEventType)).isEmpty(); }));
        const auto bobs = roomPrefsFromContent(clientOf(m_bobAccount).accountData(QString(roomPrefsEventType)));
        QCOMPARE(bobs->pinnedRoomIds, QStringList{"!bobs:localhost"});
        // Alice's muted room would show up here if Bob's data had been written on top of her
        // state.
        QVERIFY(bobs->notifyModes.isEmpty());
        // Her account data is read through her own client, which stays signed in while Bob is
        // active.
        const auto alices = roomPrefsFromContent(clientOf(m_aliceAccount).accountData(QString(roomPrefsEventType)));
        QCOMPARE(alices->pinnedRoomIds, QStringList{"!pinned:localhost"});

        m_container->read(accountFlowsProvider)->switchAccount(nullptr, m_aliceAccount.userId);
        QVERIFY(waitUntil([&] { return m_container->read(activeMatrixClientProvider)->userId() == m_aliceAccount.userId; }));
        m_container->read(roomPrefsServiceProvider);
        QVERIFY(waitUntil([&] { return prefs->state().pinnedRoomIds == QStringList{"!pinned:localhost"}; }));
    }

    void theAccountModeChoosesTheRows()
    {
        auto settings = m_container->read(settingsProvider);
        await(settings->whenLoaded());
        auto accountsOf = [&] {
            QSet<QString> ids;
            // A row without an account would add an empty id to the set and so fail the
            // comparison.
            for (const OstrelRoomSummary &row : m_container->read(roomListProvider)->rooms())
                ids.insert(row.userId.value_or(QString()));
            return ids;
        };
        // Holds because earlier tests left rooms of both accounts in the list.
        QCOMPARE(accountsOf(), (QSet<QString>{m_aliceAccount.userId, m_bobAccount.userId}));
        // In separate mode only the active account's rows stay, and that is Alice's.
        await(settings->setAccountMode(AccountMode::Separate));
        QVERIFY(waitUntil([&] { return accountsOf() == QSet<QString>{m_aliceAccount.userId}; }));
        // The unified mode is set again, so that the next test has Bob's rows in the list to lose.
        await(settings->setAccountMode(AccountMode::Unified));
        QVERIFY(waitUntil([&] { return accountsOf() == (QSet<QString>{m_aliceAccount.userId, m_bobAccount.userId}); }));
    }

    void removingAnAccountRemovesItsRowsAtOnce()
    {
        m_container->read(accountFlowsProvider)->removeAccount(nullptr, m_bobAccount.userId);
        QVERIFY(waitUntil([&] { return !manager().client(m_bobAccount.userId); }));
        // There is no wait here: once the client is gone, none of its rows may be left.
        for (const OstrelRoomSummary &row : m_container->read(roomListProvider)->rooms())
            QVERIFY(row.userId != m_bobAccount.userId);
    }
};

QTEST_MAIN(RoomListHomeserverTest)
#include "tst_room_list_homeserver.moc"
