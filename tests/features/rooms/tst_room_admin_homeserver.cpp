// Room forms, the room information sheet's administration and the public
// room directory against the test homeserver: two users, each with
// end-to-end encryption, a client and a provider container of their own.

#include "features/accounts/account_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/providers/room_flows.h"
#include "features/rooms/presentation/providers/room_info_notifier.h"
#include "features/spaces/presentation/providers/public_directory_notifier.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room_admin.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// In milliseconds; a limit for each single wait, not for a whole test.
constexpr int serverWait = 30000;

// One user: an encrypted client made current in a container of its own.
class Side
{
public:
    // Both file names start with the user's localpart, so two sides can share one directory
    // without opening each other's client store or app database.
    Side(const QTemporaryDir &dir, const TestUser &user)
        : client(loggedInClient(dir, user.localpart + QStringLiteral(".sqlite"), user, &matrix::e2ee::ClientCrypto::install))
    {
        container = containerOver(dir.filePath(user.localpart + QStringLiteral("-app.sqlite")));
        std::shared_ptr<matrix::MatrixClient> current = client;
        // The override has to be in place before the first provider that needs a client is read,
        // as flows() does. The lambda holds its own reference to the client and does not depend on
        // this object.
        container->overrideWith(activeMatrixClientProvider, [current](Ref &) { return current; });
    }

    // The container goes first, because its providers still use the client. The client is then
    // given time to shut down before the last reference to it is dropped.
    ~Side()
    {
        container.reset();
        await(client->dispose());
    }

    RoomFlows &flows() { return *container->read(roomFlowsProvider); }

    // The room id the flow succeeded with for `view`, or the failure text
    // prefixed with "failed: ".
    QString answer(QObject &view)
    {
        // The spies are connected only here, after the caller has started the flow, so an answer
        // given earlier would be missed. Call this straight after a flow returned true, without
        // running the event loop in between.
        QSignalSpy succeeded(&flows(), &RoomFlows::succeeded);
        QSignalSpy failed(&flows(), &RoomFlows::failed);
        // Only success ends a wait early. Cutting the 30000 ms into four waits of 7500 ms lets a
        // failure be noticed at the end of the current one instead of after the full time.
        for (int waited = 0; succeeded.isEmpty() && failed.isEmpty() && waited < 4; ++waited)
            succeeded.wait(serverWait / 4);
        if (!failed.isEmpty())
            return QStringLiteral("failed: ") + failed.first().at(1).toString();
        // An empty string stands for no answer in time and also for a success that belongs to
        // another view. Callers compare with an id or look for the leading "!", so both cases fail
        // there.
        if (succeeded.isEmpty() || succeeded.first().at(0).value<QObject *>() != &view)
            return QString();
        return succeeded.first().at(1).toString();
    }

    std::shared_ptr<matrix::MatrixClient> client;
    std::unique_ptr<ProviderContainer> container;
};

// `key` is a field of the event's content, not its state key. An unknown room and a missing field
// both give an empty string, so the call can be polled before the room has arrived.
QString stateText(matrix::MatrixClient &client, const QString &roomId, const QString &type, const QString &key)
{
    const matrix::Room *room = client.room(roomId);
    return room ? room->state().content(type).value(key).toString() : QString();
}

} // namespace

// Each test makes rooms of its own, so none relies on what another left behind. One user acts
// through the flows or a notifier, and the result is mostly read from the other user's client,
// which knows it only through the server.
class RoomAdminHomeserverTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the two sides, so the directory outlives their open store files.
    QTemporaryDir m_dir;
    TestUser m_aliceUser;
    TestUser m_bobUser;
    std::unique_ptr<Side> m_alice;
    std::unique_ptr<Side> m_bob;

    // A room of Alice's that Bob has joined.
    QString sharedRoom(const QString &name)
    {
        // Returns only when both clients agree that Bob is in the room. Tests can therefore look
        // the room up in either client at once, and expect two members on Alice's side.
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.invite = {m_bob->client->userId()};
        const QString roomId = await(m_alice->client->createRoom(options));
        require([&] { return m_bob->client->room(roomId) != nullptr; }, "the invitation did not arrive");
        await(m_bob->client->joinRoom(roomId));
        // Alice already knows Bob as an invited member, so finding him is not enough; his
        // membership must have become Join. The room and the member may each still be missing, and
        // both are checked before use.
        require([&] {
            const matrix::Room *room = m_alice->client->room(roomId);
            return room && room->state().member(m_bob->client->userId())
                && room->state().member(m_bob->client->userId())->membership == matrix::Membership::Join;
        }, "Bob's join did not reach Alice");
        return roomId;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_aliceUser = registerUser(QStringLiteral("adminalice"));
        m_bobUser = registerUser(QStringLiteral("adminbob"));
        m_alice = std::make_unique<Side>(m_dir, m_aliceUser);
        m_bob = std::make_unique<Side>(m_dir, m_bobUser);
    }

    void cleanupTestCase()
    {
        // Each reset waits for its client to shut down, which needs a running event loop, and does
        // so while the directory with the stores still exists. Without users to drop, both do
        // nothing.
        m_bob.reset();
        m_alice.reset();
    }

    // An encrypted room is handed over only once its encryption state is
    // known, so that a first message cannot go out in plain text.
    void createsPlainAndEncryptedRooms()
    {
        QObject view;
        // A name of blanks alone is refused at once with false. No flow starts, so there is no
        // answer to wait for.
        QVERIFY(!m_alice->flows().createRoom(&view, QStringLiteral("   "), QString(), true));

        // Blanks around the name are dropped, giving "Plain room". A topic of blanks counts as
        // none, so the room must get no topic event at all, rather than an empty one.
        QVERIFY(m_alice->flows().createRoom(&view, QStringLiteral("  Plain room  "), QStringLiteral("   "), false));
        const QString plain = m_alice->answer(view);
        QVERIFY2(plain.startsWith(QLatin1Char('!')), qPrintable(plain));
        // The flow can succeed before the name has come back by sync, hence the polling. The
        // checks after it read the state that has arrived by then.
        QTRY_COMPARE_WITH_TIMEOUT(stateText(*m_alice->client, plain, QStringLiteral("m.room.name"), QStringLiteral("name")),
                                  QStringLiteral("Plain room"), serverWait);
        QVERIFY(!m_alice->client->room(plain)->isEncrypted());
        QVERIFY(!m_alice->client->room(plain)->state().event(QStringLiteral("m.room.topic")));

        QVERIFY(m_alice->flows().createRoom(&view, QStringLiteral("Secret"), QStringLiteral(" Plans "), true));
        const QString secret = m_alice->answer(view);
        QVERIFY2(secret.startsWith(QLatin1Char('!')), qPrintable(secret));
        // Room and encryption are checked without waiting, since both must be there when the flow
        // reports success. The topic carries no such promise and is polled.
        QVERIFY(m_alice->client->room(secret));
        QCOMPARE(m_alice->client->room(secret)->encryptionAlgorithm(), std::optional<QString>(QStringLiteral("m.megolm.v1.aes-sha2")));
        QTRY_COMPARE_WITH_TIMEOUT(m_alice->client->room(secret)->topic(), QStringLiteral("Plans"), serverWait);
    }

    void joinsByIdAndByAlias()
    {
        QObject view;
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Alias hall");
        options.preset = QStringLiteral("public_chat");
        // An alias can belong to only one room on a server, so Bob's localpart is added to keep it
        // apart from those of other users.
        options.aliasLocalpart = QStringLiteral("hall") + m_bobUser.localpart;
        const QString byAlias = await(m_bob->client->createRoom(options));
        // The second room would otherwise claim the alias the first one holds, and its creation
        // would fail.
        options.aliasLocalpart.clear();
        const QString byId = await(m_bob->client->createRoom(options));

        // The alias is typed with blanks around it, which must be dropped. The answer is the id of
        // the room behind the alias, not the alias itself.
        QVERIFY(m_alice->flows().joinRoom(&view, QStringLiteral(" #hall%1:localhost ").arg(m_bobUser.localpart)));
        QCOMPARE(m_alice->answer(view), byAlias);
        QVERIFY(m_alice->flows().joinRoom(&view, byId));
        QCOMPARE(m_alice->answer(view), byId);

        // Without a leading "!" or "#" the text is neither an id nor an alias, and the flow
        // refuses it at once. The well-formed but unknown alias after it does start a flow and
        // fails only through the server's answer.
        QVERIFY(!m_alice->flows().joinRoom(&view, QStringLiteral("hall:localhost")));
        QVERIFY(m_alice->flows().joinRoom(&view, QStringLiteral("#nowhere%1:localhost").arg(m_bobUser.localpart)));
        QVERIFY(m_alice->answer(view).startsWith(QStringLiteral("failed: Failed to join room: ")));
        // A typed id with a space and a slash stays one path segment.
        QVERIFY(m_alice->flows().joinRoom(&view, QStringLiteral("#a b/../x:localhost")));
        QVERIFY(m_alice->answer(view).startsWith(QStringLiteral("failed: Failed to join room: ")));
    }

    void startsAnEncryptedDirectChatRecordedInDirect()
    {
        QObject view;
        // A user id begins with "@", so this is refused before anything is sent.
        QVERIFY(!m_alice->flows().startDirectChat(&view, QStringLiteral("+bob:localhost")));
        QVERIFY(m_alice->flows().startDirectChat(&view, m_bob->client->userId()));
        const QString roomId = m_alice->answer(view);
        QVERIFY2(roomId.startsWith(QLatin1Char('!')), qPrintable(roomId));
        QVERIFY(m_alice->client->room(roomId)->isEncrypted());
        // Awaited before the second start below, so that the client already knows which room is
        // the direct chat with Bob.
        QTRY_VERIFY_WITH_TIMEOUT(m_alice->client->directChats().value(m_bob->client->userId()).contains(roomId), serverWait);

        // The same chat again, not a new one.
        QVERIFY(m_alice->flows().startDirectChat(&view, m_bob->client->userId()));
        // Bob has only been invited so far. A chat the partner has not yet joined must be found
        // again too, or each attempt would leave another room behind.
        QCOMPARE(m_alice->answer(view), roomId);
    }

    void everyAdministrationWriteReachesTheOtherUser()
    {
        const QString roomId = sharedRoom(QStringLiteral("Admin room"));
        RoomInfoNotifier info;
        info.setFlows(&m_alice->flows());
        info.setRoomId(roomId);
        // Needs no waiting: sharedRoom returns only when the room is in Alice's client.
        QVERIFY(info.found());
        QTRY_COMPARE_WITH_TIMEOUT(info.members()->rowCount(), 2, serverWait);
        // Alice created the room and so has the power for all of these.
        QVERIFY(info.canSetName() && info.canSetAliases() && info.canKick() && info.canBan());
        QSignalSpy said(&info, &RoomInfoNotifier::snackBarRequested);
        // The message and Bob's view of a change arrive by different ways and in either order, so
        // most steps below poll the two separately.
        const auto lastSaid = [&] { return said.isEmpty() ? QString() : said.last().at(0).toString(); };
        matrix::MatrixClient &bob = *m_bob->client;
        const QString bobId = bob.userId();

        // From here each write is awaited on Bob's client before the next begins. No step then
        // runs on a state that still lacks the one before.
        info.setName(QStringLiteral("Renamed"), info.name());
        QTRY_COMPARE_WITH_TIMEOUT(stateText(bob, roomId, QStringLiteral("m.room.name"), QStringLiteral("name")), QStringLiteral("Renamed"), serverWait);
        info.setTopic(QStringLiteral("New topic"), info.topic());
        QTRY_COMPARE_WITH_TIMEOUT(bob.room(roomId)->topic(), QStringLiteral("New topic"), serverWait);

        // The file must stay on disk while the avatar is being uploaded. Closing it writes out the
        // data without removing it; the removal comes when `picture` goes out of scope at the end
        // of the test.
        QTemporaryFile picture(m_dir.filePath(QStringLiteral("avatarXXXXXX.png")));
        QVERIFY(picture.open());
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(&picture, "PNG"));
        picture.close();
        info.setAvatar(QUrl::fromLocalFile(picture.fileName()));
        // An mxc address shows that the picture was uploaded and that the room refers to the
        // server's copy, not to the local file.
        QTRY_VERIFY_WITH_TIMEOUT(bob.room(roomId)->avatarUrl().startsWith(QStringLiteral("mxc://")), serverWait);

        // Bob goes from level 0 to 50, the level the message calls Moderator.
        info.setPowerLevel(bobId, 50, 0);
        QTRY_COMPARE_WITH_TIMEOUT(bob.room(roomId)->state().powerLevels().userLevel(bobId), qint64(50), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(lastSaid(), QStringLiteral("Set %1 to Moderator").arg(m_bobUser.localpart), serverWait);

        const QString alias = QStringLiteral("#admin%1:localhost").arg(m_aliceUser.localpart);
        // Two things happen here: the alias is made on the server and then listed in the room's
        // state. Bob's client sees the second.
        info.addAlias(alias);
        QTRY_COMPARE_WITH_TIMEOUT(bob.room(roomId)->state().altAliases(), QStringList{alias}, serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(info.altAliases(), QStringList{alias}, serverWait);
        QCOMPARE(lastSaid(), QStringLiteral("Added alias ") + alias);
        info.removeAlias(alias);
        QTRY_VERIFY_WITH_TIMEOUT(bob.room(roomId)->state().altAliases().isEmpty(), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(lastSaid(), QStringLiteral("Removed alias ") + alias, serverWait);

        // A kicked member is taken off the list, which goes from two rows to one, while Bob's
        // client keeps the room with the membership Leave.
        info.kick(bobId);
        QTRY_COMPARE_WITH_TIMEOUT(bob.room(roomId)->membership(), matrix::Membership::Leave, serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(info.members()->rowCount(), 1, serverWait);

        // The ban is to be tried on a joined member, so Bob is first brought back. He can join
        // only after the new invitation has reached his client.
        await(m_alice->client->room(roomId)->admin().invite(bobId));
        QTRY_COMPARE_WITH_TIMEOUT(bob.room(roomId)->membership(), matrix::Membership::Invite, serverWait);
        await(bob.joinRoom(roomId));
        info.ban(bobId);
        // A ban reaches the banned user among the rooms left.
        const auto bobsOwnMembership = [&] {
            // Gives Unknown while the state holds no entry for Bob, so the polling goes on instead
            // of reading through an empty result.
            const auto own = bob.room(roomId)->state().member(bobId);
            return own ? own->membership : matrix::Membership::Unknown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(bobsOwnMembership(), matrix::Membership::Ban, serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(info.bannedMembers()->rowCount(), 1, serverWait);
        // Lifting the ban empties the banned list again, from one row to none. It does not bring
        // Bob back into the room.
        info.unban(bobId);
        QTRY_COMPARE_WITH_TIMEOUT(info.bannedMembers()->rowCount(), 0, serverWait);
        QTRY_VERIFY_WITH_TIMEOUT(lastSaid().startsWith(QStringLiteral("Unbanned ")), serverWait);
    }

    // What the sheet offers a member at level 0 is what the server allows.
    void aLowPowerMemberIsNotOfferedWhatTheServerRefuses()
    {
        const QString roomId = sharedRoom(QStringLiteral("Plain members"));
        RoomInfoNotifier info;
        info.setFlows(&m_bob->flows());
        info.setRoomId(roomId);
        // The checks below all expect a refusal, which an information sheet that has not loaded
        // yet might give as well. Waiting for both members makes the answers count.
        QTRY_COMPARE_WITH_TIMEOUT(info.members()->rowCount(), 2, serverWait);
        QVERIFY(!info.canSetName());
        QVERIFY(!info.canSetTopic());
        QVERIFY(!info.canSetAvatar());
        QVERIFY(!info.canSetAliases());
        QVERIFY(!info.canKick());
        QVERIFY(!info.canBan());
        // Covers both rows: at level 0 Bob gets no actions on Alice, and none on himself either.
        for (int row = 0; row < info.members()->rowCount(); ++row)
            QVERIFY(!info.members()->index(row).data(RoomMemberListModel::HasActionsRole).toBool());

        QSignalSpy said(&info, &RoomInfoNotifier::snackBarRequested);
        // Calls the write although canSetName() is false. The request still goes out, and the
        // server's refusal must reach the user as a message.
        info.setName(QStringLiteral("Not allowed"), info.name());
        QVERIFY(said.wait(serverWait));
        QVERIFY2(said.first().at(0).toString().startsWith(QStringLiteral("Failed to update name: ")), qPrintable(said.first().at(0).toString()));

        // Any member may make an alias, but only a moderator may list it in
        // the room: the alias works, and the message says both.
        const QString alias = QStringLiteral("#plain%1:localhost").arg(m_bobUser.localpart);
        // Without clearing, first() below would still be the message about the name.
        said.clear();
        info.addAlias(alias);
        QVERIFY(said.wait(serverWait));
        const QString message = said.first().at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("Added alias ") + alias + QStringLiteral(", but it could not be listed in the room: ")),
                 qPrintable(message));

        // The same when the member deletes the alias a moderator listed.
        await(m_alice->client->room(roomId)->admin().setAliases(QString(), {alias}));
        QTRY_COMPARE_WITH_TIMEOUT(info.altAliases(), QStringList{alias}, serverWait);
        said.clear();
        info.removeAlias(alias);
        QVERIFY(said.wait(serverWait));
        const QString removed = said.first().at(0).toString();
        QVERIFY2(removed.startsWith(QStringLiteral("Removed alias ") + alias + QStringLiteral(", but it is still listed in the room: ")),
                 qPrintable(removed));
        // Gone: deleting it again finds nothing.
        QVERIFY_THROWS_EXCEPTION(matrix::MatrixError, await(m_bob->client->deleteAlias(alias)));
    }

    // The sheet opened before its room has arrived loads once it does.
    void theSheetPicksUpARoomThatArrivesLater()
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Late room");
        options.invite = {m_bob->client->userId()};
        // Unlike sharedRoom, this does not wait for Bob's client, so the sheet can be given an id
        // that the client does not know yet. Bob never joins, so the name has to come from what
        // the invitation brings.
        const QString roomId = await(m_alice->client->createRoom(options));
        RoomInfoNotifier info;
        info.setFlows(&m_bob->flows());
        info.setRoomId(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(info.found(), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(info.name(), QStringLiteral("Late room"), serverWait);
    }

    void theDirectoryPagesSearchesAndJoins()
    {
        // Contains Bob's localpart, so a search for it finds the rooms made here and not those of
        // other users.
        const QString tag = QStringLiteral("orchard") + m_bobUser.localpart;
        // The "<=" makes one room more than a page holds: with a page of 3 it would be rooms 0 to
        // 3. The first page is then full with more to come, and the second brings exactly one row.
        for (int i = 0; i <= PublicDirectoryNotifier::pageSize; ++i) {
            matrix::directory_requests::CreateRoomOptions options;
            options.name = QStringLiteral("%1 %2").arg(tag).arg(i);
            options.preset = QStringLiteral("public_chat");
            options.visibility = QStringLiteral("public");
            await(m_bob->client->createRoom(options));
        }
        PublicDirectoryNotifier &directory = *m_alice->container->read(publicDirectoryProvider);
        // The server lists new rooms once its statistics have caught up.
        const auto firstPageFull = [&] {
            // Another query is put in between, so that each attempt searches for the tag anew
            // instead of repeating the query already shown.
            directory.search(QStringLiteral("no such room anywhere"));
            directory.search(tag);
            // Each attempt waits for its own search to finish, then counts as done only with a
            // full page and more to follow. While the server lists too few rooms the outer wait
            // tries again, for up to a minute.
            return QTest::qWaitFor([&] { return !directory.loading(); }, serverWait)
                && directory.rooms()->rowCount() == PublicDirectoryNotifier::pageSize && directory.hasMore();
        };
        QVERIFY(QTest::qWaitFor(firstPageFull, 60000));
        QCOMPARE(directory.error(), QString());
        QVERIFY(directory.hasMore());
        // The next page is added to the rows already there, so the count grows to one above the
        // page size instead of dropping to one.
        directory.loadMore();
        QTRY_VERIFY_WITH_TIMEOUT(!directory.loading(), serverWait);
        QCOMPARE(directory.rooms()->rowCount(), PublicDirectoryNotifier::pageSize + 1);
        QVERIFY(!directory.hasMore());

        const QModelIndex first = directory.rooms()->index(0);
        const QString roomId = first.data(PublicRoomListModel::RoomIdRole).toString();
        const QString name = first.data(PublicRoomListModel::NameRole).toString();
        // Connected before the join starts, so its message cannot be missed.
        QSignalSpy said(&directory, &PublicDirectoryNotifier::snackBarRequested);
        directory.join(roomId, name);
        QVERIFY(said.wait(serverWait));
        QCOMPARE(said.first().at(0).toString(), QStringLiteral("Joined ") + name);
        // A join empties the search, which is why the tag has to be searched for once more below.
        QCOMPARE(directory.searchQuery(), QString());
        // Listed again at once, before the client's sync has brought the
        // room, its row says joined.
        directory.search(tag);
        QTRY_VERIFY_WITH_TIMEOUT(!directory.loading(), serverWait);
        // Looks the room up by its id, since a new listing may put it in another row. A room that
        // is not listed gives false, just like one not marked as joined.
        const auto joinedRow = [&] {
            for (int row = 0; row < directory.rooms()->rowCount(); ++row) {
                const QModelIndex index = directory.rooms()->index(row);
                if (index.data(PublicRoomListModel::RoomIdRole).toString() == roomId)
                    return index.data(PublicRoomListModel::IsJoinedRole).toBool();
            }
            return false;
        };
        QVERIFY(joinedRow());
        // Comes last on purpose: waiting for the room earlier would let the row take its mark from
        // the synced room, and the check above would no longer show that the join alone is enough.
        QVERIFY(waitForRoom(*m_alice->client, roomId, matrix::Membership::Join));
    }
};

QTEST_MAIN(RoomAdminHomeserverTest)
#include "tst_room_admin_homeserver.moc"
