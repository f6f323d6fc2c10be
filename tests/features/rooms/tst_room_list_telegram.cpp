// The merged room list with Telegram accounts: two Telegram accounts of the
// stand-in world and a Matrix account of the test homeserver, all stored and
// brought up by the program's own start-up.

#include "app/protocol_registration.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/homeserver_login.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/data/fetched_room_source.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/world/telegram_world.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// Starts a program container over a database holding one Matrix and two Telegram accounts, then
// checks the room list it merges from them: order, live updates, account modes, a failed fetch and
// a sign-out. initTestCase builds the world, the accounts and the container once, and the slots
// run in declaration order on that shared state, so a message or unread count from one slot is
// still there in the next. Rows arrive asynchronously, so slots wait for a state before they
// compare. The chat dates are offsets from this single clock reading, which keeps their order
// fixed.
const qint64 now = QDateTime::currentSecsSinceEpoch();

// Builds a chat with a single message whose text is the title plus " news", so "Grace Hopper" must
// show the preview "Grace Hopper news". Only a private chat carries a user id, equal to its chat
// id; other kinds get 0.
QJsonObject chat(qint64 id, const QString &kind, const QString &title, qint64 date, int unread, qint64 from)
{
    return {{"id", id}, {"kind", kind}, {"user_id", kind == "private" ? id : 0}, {"title", title}, {"unread_count", unread},
            {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", from}, {"date", date}, {"text", title + " news"}}}}};
}

// Account 0 has a private chat, a group and a channel; account 1 one chat.
QJsonObject fixture()
{
    const QJsonObject first{{"phone", "+15550001111"},
                            {"user", QJsonObject{{"id", 777000123}, {"first_name", "Ada"}}},
                            {"chats", QJsonArray{chat(101, "private", "Grace Hopper", now - 3600, 2, 101),
                                                 chat(-4000, "basic_group", "Hiking club", now - 7200, 0, 102),
                                                 chat(-1009876543000, "channel", "Morning briefing", now - 9000, 5, 103)}}};
    // This chat's age, 5400 s, lies between the 3600 s and 7200 s of the first account's chats, so
    // a list that merely appended one account after the other would come out in the wrong order.
    const QJsonObject second{{"phone", "+15550002222"},
                             {"user", QJsonObject{{"id", 777000456}, {"first_name", "Ada at work"}}},
                             {"chats", QJsonArray{chat(201, "private", "Claude Shannon", now - 5400, 1, 201)}}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}, QJsonObject{{"id", 102}, {"first_name", "Alan"}}}},
            {"accounts", QJsonArray{first, second}}};
}

// Serves both the rows saved before start-up and the later restoreClient call, so both describe
// the account in the same way.
AccountModel telegramAccount(const QString &userId)
{
    return AccountModel{userId, QStringLiteral("https://telegram.org"), QStringLiteral("tdlib_session"), std::nullopt, std::nullopt,
                        std::nullopt, QStringLiteral("telegram"), false, QDateTime::currentDateTime()};
}

// A directory that an earlier sign-in to the world's account left.
void signedInBefore(const QString &userId, const QString &phone)
{
    // One key goes into the marker file, as base64 on the line before the phone number, and into
    // TdLibDatabaseKey under the user id, so the two places agree.
    const QByteArray key = TdLibDatabaseKey::generate();
    const QString directory = TdLibDirectories::account(userId);
    // A failing QVERIFY marks the test as failed but returns from this helper only, and the
    // calling slot goes on. mkpath also succeeds when the directory is already there.
    QVERIFY(QDir().mkpath(directory));
    QFile marker(TelegramWorld::marker(directory));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(key.toBase64() + '\n' + phone.toLatin1());
    await(TdLibDatabaseKey::save(userId, key));
}

QStringList roomIdsOf(const QList<OstrelRoomSummary> &rows)
{
    QStringList ids;
    for (const OstrelRoomSummary &row : rows)
        ids << row.roomId;
    return ids;
}

// Equal timestamps pass. A row without a timestamp counts as an invalid QDateTime, which is less
// than every valid one, so such rows must stand at the end.
bool sortedByActivity(const QList<OstrelRoomSummary> &rows)
{
    return std::is_sorted(rows.begin(), rows.end(), [](const OstrelRoomSummary &a, const OstrelRoomSummary &b) {
        return a.lastMessageTimestamp.value_or(QDateTime()) > b.lastMessageTimestamp.value_or(QDateTime());
    });
}

// Counts requests from index `from` onwards. A caller that wants only new ones passes the size of
// the sent list taken earlier; it must not exceed the current size.
qsizetype sentOfType(const QString &type, qsizetype from = 0)
{
    const QList<QJsonObject> sent = FakeTdJson::instance().sent();
    return std::count_if(sent.begin() + from, sent.end(), [&](const QJsonObject &request) { return request.value("@type").toString() == type; });
}

} // namespace

class RoomListTelegramTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Members are destroyed in reverse order, so the container goes before the world and the
    // temporary directory with its database.
    std::unique_ptr<TelegramWorld> m_world;
    std::unique_ptr<ProviderContainer> m_container;

    // Whether an account's rows are being read again, or wait for the
    // throttle to be.
    bool refreshPending()
    {
        // Looks the sources up on each call, because they are children of the provider and may
        // change with the accounts. Without any source the answer is false.
        const QList<FetchedRoomSource *> sources = m_container->read(roomListProvider)->findChildren<FetchedRoomSource *>();
        return std::any_of(sources.begin(), sources.end(),
                           [](const FetchedRoomSource *source) { return source->isRefreshPending() || source->isFetching(); });
    }
    // The other party in the Matrix room: a client outside the container that creates the room and
    // sends the message Alice's list must show.
    std::unique_ptr<matrix::MatrixClient> m_carol;
    AccountModel m_matrixAccount;
    QString m_matrixRoom;
    // m_home is account 0 of the world and m_work account 1. Both stay empty if initTestCase
    // skips, which the cleanup allows for.
    QString m_work;
    QString m_home;

    // Reads the provider anew on each call, so a waiting condition sees later changes.
    QList<OstrelRoomSummary> rooms() { return m_container->read(roomListProvider)->rooms(); }
    std::optional<OstrelRoomSummary> rowOf(const QString &roomId)
    {
        for (const OstrelRoomSummary &row : rooms()) {
            if (row.roomId == roomId)
                return row;
        }
        return std::nullopt;
    }
    // The ids are sorted as text, which makes comparisons independent of the rows' current
    // activity order.
    QStringList idsOfAccount(const QString &userId)
    {
        QStringList ids;
        for (const OstrelRoomSummary &row : rooms()) {
            if (row.userId == userId)
                ids << row.roomId;
        }
        ids.sort();
        return ids;
    }
    // Waits for the setting to be stored, not for the list to follow it; callers wait for the rows
    // themselves.
    void setAccountMode(AccountMode mode) { await(m_container->read(settingsProvider)->setAccountMode(mode)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test slot, but cleanupTestCase still runs, with the members
        // unset.
        SKIP_WITHOUT_HOMESERVER();
        QDir(supportDirectory()).removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>();
        m_world = std::make_unique<TelegramWorld>(fixture());
        m_world->install();
        m_home = m_world->accountUserIdOf(0);
        m_work = m_world->accountUserIdOf(1);

        const TestUser alice = registerUser(QStringLiteral("tglistalice"));
        m_matrixAccount = storedLogin(alice);
        m_carol = loggedInClient(*m_dir, QStringLiteral("carol.sqlite"), registerUser(QStringLiteral("tglistcarol")));
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Matrix lounge");
        options.invite = {alice.userId()};
        m_matrixRoom = await(m_carol->createRoom(options));

        const QString databasePath = m_dir->filePath(QStringLiteral("ostrel_app.sqlite"));
        {
            // The scope ends with the database closed before the container opens the same file.
            // The Matrix account is the active one at start-up.
            auto database = std::make_shared<OstrelDatabase>(databasePath);
            AccountRepositoryImpl repository(database);
            await(repository.saveAccount(m_matrixAccount));
            await(repository.saveAccount(telegramAccount(m_home)));
            await(repository.saveAccount(telegramAccount(m_work)));
            await(repository.setActiveAccount(m_matrixAccount.userId));
            database->close();
        }
        // The directories and keys must exist before the initialization below brings the accounts
        // up.
        signedInBefore(m_home, QStringLiteral("+15550001111"));
        signedInBefore(m_work, QStringLiteral("+15550002222"));

        m_container = containerOver(databasePath);
        // The fake binding has to be in place before the initialization is read, since that read
        // starts the program's clients.
        m_container->overrideWith(tdLibFfiProvider, [](Ref &) { return FakeTdJson::instance().binding(); });
        registerProtocols(*m_container);
        auto initialization = m_container->read(appInitializationProvider);
        QVERIFY(QTest::qWaitFor([&] { return !initialization->isLoading(); }, 20000));
        // Loading also ends on an error, so success is checked separately and the error text is
        // printed.
        QVERIFY2(initialization->hasData(), qPrintable(initialization->error()));
        matrix::MatrixClient &alicesClient = *m_container->read(accountManagerProvider)->client(m_matrixAccount.userId);
        // A sync token shows that Alice's first sync is done before she joins the room.
        QVERIFY(waitUntil([&] { return !alicesClient.syncToken().isEmpty(); }));
        await(alicesClient.joinRoom(m_matrixRoom));
        // Sent last and dated now, while the newest Telegram message is an hour old, so the Matrix
        // room leads the list.
        await(m_carol->room(m_matrixRoom)->sender().sendText(QStringLiteral("hello from Matrix")));
    }

    void cleanupTestCase()
    {
        // The container goes first, so what it owns is gone before the stored keys are removed.
        m_container.reset();
        if (m_carol)
            await(m_carol->dispose());
        for (const QString &userId : {m_home, m_work}) {
            if (!userId.isEmpty())
                await(TdLibDatabaseKey::remove(userId));
        }
    }

    // Every account's rows in one list, newest activity first, with the
    // chats' previews, unread counts and kinds.
    void mergesEveryAccountByActivity()
    {
        // The Matrix row comes by sync and the Telegram rows by fetches, in no fixed order, so all
        // of them are awaited together.
        QVERIFY(waitUntil([&] {
            return rowOf(m_matrixRoom) && rowOf(m_matrixRoom)->lastMessagePreview == QStringLiteral("hello from Matrix")
                && idsOfAccount(m_home).size() == 3 && idsOfAccount(m_work).size() == 1;
        }));
        const QList<OstrelRoomSummary> rows = rooms();
        QVERIFY(sortedByActivity(rows));
        // The ages run from just now through 3600, 5400, 7200 and 9000 seconds, which alternates
        // between the accounts.
        QCOMPARE(roomIdsOf(rows).mid(0, 5), (QStringList{m_matrixRoom, "tg_101", "tg_201", "tg_-4000", "tg_-1009876543000"}));

        const OstrelRoomSummary grace = *rowOf(QStringLiteral("tg_101"));
        QCOMPARE(grace.displayName, QStringLiteral("Grace Hopper"));
        QCOMPARE(grace.lastMessagePreview, QStringLiteral("Grace Hopper news"));
        // A private chat names no sender although its message has one; the group row below
        // resolves sender 102 to "Alan".
        QCOMPARE(grace.lastMessageSender, std::nullopt);
        QCOMPARE(grace.unreadCount, 2);
        QVERIFY(grace.isDirect);
        QCOMPARE(grace.protocol, QStringLiteral("telegram"));
        const OstrelRoomSummary hiking = *rowOf(QStringLiteral("tg_-4000"));
        QCOMPARE(hiking.lastMessageSender, QStringLiteral("Alan"));
        QVERIFY(!hiking.isDirect);
        QCOMPARE(rowOf(QStringLiteral("tg_-1009876543000"))->unreadCount, 5);
        // The chats add 2, 5 and 1, and the group 0. The Matrix room's own count is read from its
        // row instead of being assumed.
        QCOMPARE(m_container->read(roomListProvider)->totalUnread(), 2 + 5 + 1 + rowOf(m_matrixRoom)->unreadCount);
    }

    // The other side's message moves its chat to the top once the throttle
    // has passed, reading that chat alone again; other updates ask nothing.
    void aNewMessageMovesItsChatUpWithinTheThrottle()
    {
        QVERIFY(waitUntil([&] { return idsOfAccount(m_home).size() == 3; }));
        // The refetch that followed the clients' start is over.
        QVERIFY(waitUntil([&] { return !refreshPending(); }));
        // Taken only once the refetch is over, as its requests would otherwise be counted below.
        const qsizetype sentBefore = FakeTdJson::instance().sent().size();
        // An update of another kind has reached the account's rows, and left
        // them waiting for nothing.
        const std::shared_ptr<TdLibClient> home = m_container->read(telegramClientManagerProvider)->getClient(m_home);
        QVERIFY(home);
        bool statusSeen = false;
        // Context object of the connection, declared after statusSeen so that it is destroyed
        // first and the lambda cannot write to a dead variable.
        QObject seen;
        connect(home.get(), &TdLibClient::update, &seen, [&](const QJsonObject &update) {
            statusSeen = statusSeen || update.value(QStringLiteral("@type")) == QLatin1String("updateUserStatus");
        });
        m_world->emitUpdate(0, {{"@type", "updateUserStatus"}, {"user_id", 101}, {"status", QJsonObject{{"@type", "userStatusOnline"}}}});
        // Without this wait the next check could pass merely because the update had not arrived
        // yet.
        QVERIFY(waitUntil([&] { return statusSeen; }));
        QVERIFY(!refreshPending());
        QElapsedTimer sinceSent;
        // Started before the message is sent, so a refetch that skips the throttle ends well under
        // the 1800 ms bound.
        sinceSent.start();
        m_world->otherSideSends(0, -1009876543000, QStringLiteral("Rain at noon"), 103);
        QVERIFY(waitUntil([&] { return rooms().first().roomId == QStringLiteral("tg_-1009876543000"); }));
        QVERIFY2(sinceSent.elapsed() >= 1800, "the refetch waits for the throttle");
        QCOMPARE(rooms().first().lastMessagePreview, QStringLiteral("Rain at noon"));
        // The fixture's 5 unread messages plus this one.
        QCOMPARE(rooms().first().unreadCount, 6);
        QVERIFY(sortedByActivity(rooms()));
        QCOMPARE(sentOfType(QStringLiteral("getChat"), sentBefore), 1);
        QCOMPARE(sentOfType(QStringLiteral("getChats"), sentBefore), 0);
    }

    // The other side edits and then deletes the last message: the row
    // shows the new text, then the message before it.
    void editsAndDeletionsOfTheLastMessageReachThePreview()
    {
        const QString briefing = QStringLiteral("tg_-1009876543000");
        QVERIFY(waitUntil([&] { return rowOf(briefing).has_value(); }));
        // Read from the row because it depends on the earlier slots: "Rain at noon" after a full
        // run, "Morning briefing news" when this slot runs alone.
        const std::optional<QString> before = rowOf(briefing)->lastMessagePreview;
        const qint64 rain = m_world->otherSideSends(0, -1009876543000, QStringLiteral("Rain at two"), 103);
        // Each change is awaited before the next is made; otherwise the throttle could fold them
        // into one read and a text in between would never show.
        QVERIFY(waitUntil([&] { return rowOf(briefing)->lastMessagePreview == QStringLiteral("Rain at two"); }));
        m_world->otherSideEdits(0, -1009876543000, rain, QStringLiteral("Rain at three"));
        QVERIFY(waitUntil([&] { return rowOf(briefing)->lastMessagePreview == QStringLiteral("Rain at three"); }));
        m_world->otherSideDeletes(0, -1009876543000, {rain});
        QVERIFY(waitUntil([&] { return rowOf(briefing)->lastMessagePreview == before; }));
        QVERIFY(sortedByActivity(rooms()));
    }

    // With the per-account mode, only the active account's rows.
    void thePerAccountModeShowsTheActiveAccountAlone()
    {
        const std::shared_ptr<AccountRepository> repository = m_container->read(accountRepositoryProvider);
        // The account is switched before the mode, so the separate list is expected to settle on
        // the Telegram account, then on the Matrix one.
        await(repository->setActiveAccount(m_work));
        setAccountMode(AccountMode::Separate);
        QVERIFY(waitUntil([&] { return roomIdsOf(rooms()) == QStringList{"tg_201"}; }));
        await(repository->setActiveAccount(m_matrixAccount.userId));
        QVERIFY(waitUntil([&] { return roomIdsOf(rooms()) == QStringList{m_matrixRoom}; }));
        setAccountMode(AccountMode::Unified);
        // Waits for the full list again, because the next slot expects these rows to be kept.
        QVERIFY(waitUntil([&] { return idsOfAccount(m_home).size() == 3 && idsOfAccount(m_work).size() == 1 && rowOf(m_matrixRoom); }));
    }

    // A chat list that cannot be read leaves the rows the list showed.
    void aFailedFetchKeepsTheLastRows()
    {
        WarningLog warnings;
        m_world->failRequests(QStringLiteral("getChats"), 500, QStringLiteral("Internal Server Error"));
        // Switching the mode there and back makes the chat lists be read again while getChats
        // fails.
        setAccountMode(AccountMode::Separate);
        setAccountMode(AccountMode::Unified);
        QVERIFY(waitUntil([&] { return warnings.contains(QStringLiteral("Failed to get Telegram chats: ")); }));
        // The warning alone does not show that the rows stayed; this pause gives a wrongly emptied
        // list time to appear.
        QTest::qWait(300);
        // Cleared before the comparisons, since a failing one returns from the slot at once.
        m_world->clearFailures();
        QCOMPARE(idsOfAccount(m_home).size(), 3);
        QCOMPARE(idsOfAccount(m_work), QStringList{"tg_201"});
    }

    // Signing out of one Telegram account takes its rows alone; signing in
    // again while the program runs brings them back.
    void signingOutRemovesThatAccountsRowsOnly()
    {
        QVERIFY(waitUntil([&] { return idsOfAccount(m_home).size() == 3 && idsOfAccount(m_work).size() == 1; }));
        // The account to be signed out is made active first, so that the flow has to choose
        // another one.
        await(m_container->read(accountRepositoryProvider)->setActiveAccount(m_work));
        QVERIFY(waitUntil([&] { return m_container->read(activeAccountProvider)->userId() == m_work; }));
        // The flow ends by making the first account left the active one:
        // only then does the test go on (and at its end let the container go).
        QObject view;
        m_container->read(accountFlowsProvider)->signOut(&view, m_work);
        // An empty id is not accepted either, as it would mean that no account is active yet.
        QVERIFY(waitUntil([&] {
            const QString active = m_container->read(activeAccountProvider)->userId();
            return !active.isEmpty() && active != m_work;
        }));
        QVERIFY(waitUntil([&] { return idsOfAccount(m_work).isEmpty(); }));
        QCOMPARE(idsOfAccount(m_home).size(), 3);
        QVERIFY(rowOf(m_matrixRoom));

        // Writes a new key and marker, after which restoreClient starts the client directly,
        // without another start-up.
        signedInBefore(m_work, QStringLiteral("+15550002222"));
        await(m_container->read(telegramClientManagerProvider)->restoreClient(telegramAccount(m_work)));
        QVERIFY(waitUntil([&] { return idsOfAccount(m_work) == QStringList{"tg_201"}; }));
        QCOMPARE(idsOfAccount(m_home).size(), 3);
    }
};

// Runs on a QCoreApplication, whose event loop the waits need, without any GUI.
QTEST_GUILESS_MAIN(RoomListTelegramTest)
#include "tst_room_list_telegram.moc"
