/*
 * Drives one logged-in client through requests to a live homeserver and checks both the replies
 * and what arrives later through sync. initTestCase() registers the user and logs in, and most
 * slots then share m_client, its store file and its account. Two slots dispose of that client and
 * build it again on the same file, so the slots after them run on a restored one. Requests are
 * coroutines that await() waits for. Room state can lag behind a reply, so tests wait for it where
 * they depend on it.
 */
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include "homeserver_fixture.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

// What a crypto installer sees of the client it is called with.
struct InstallView
{
    // The defaults are the opposite of what the test expects (logged in, 0 rooms, not syncing), so
    // a view that was never filled in cannot pass. -1 is no possible room count.
    bool loggedIn = false;
    QString userId;
    qsizetype rooms = -1;
    bool syncing = true;
};

// The co_return is what makes this a coroutine, giving a task that finishes without doing
// anything.
QCoro::Task<void> installNothing()
{
    co_return;
}

// The co_return is never reached but has to stay: it makes this a coroutine, so the exception is
// kept in the task and comes out where the task is awaited, not at the call.
QCoro::Task<void> refuseToInstall()
{
    throw MatrixError::storage(QStringLiteral("no secret store"));
    co_return;
}

} // namespace

// The client against a real homeserver: login and restore, account data,
// media, the room directory, spaces and search.
class MatrixClientTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the client, so it is destroyed after it: the directory outlives the store
    // that is open in it.
    QTemporaryDir m_dir;
    TestUser m_alice;
    std::unique_ptr<MatrixClient> m_client;

    // The server's reply holds only the new room's ID. The room object comes through sync, so this
    // waits for it, and callers can use m_client->room() on the result at once.
    QString createRoom(directory_requests::CreateRoomOptions options)
    {
        const QString roomId = await(m_client->createRoom(std::move(options)));
        // Throws because the QVERIFY macros leave with a plain return, which does not fit a
        // function that returns a string.
        if (!waitForRoom(*m_client, roomId, Membership::Join))
            throw std::runtime_error("the new room did not arrive through sync");
        return roomId;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Asked once, here: Qt Test skips the remaining slots when initTestCase() is skipped.
        SKIP_WITHOUT_HOMESERVER();
        m_alice = registerUser(QStringLiteral("alice"));
        m_client = loggedInClient(m_dir, QStringLiteral("alice.sqlite"), m_alice);
        QVERIFY(m_client->isLoggedIn());
    }

    void refusesAWrongPassword()
    {
        // A client and store of its own, so the failed login cannot disturb the shared session.
        auto store = await(ClientStore::open(m_dir.filePath(QStringLiteral("wrong.sqlite")), QStringLiteral("wrong")));
        MatrixClient client(QStringLiteral("wrong"), store);
        client.setHomeserver(testHomeserver());
        try {
            await(client.loginWithPassword(m_alice.localpart, QStringLiteral("not the password")));
            QFAIL("the login succeeded");
        } catch (const MatrixError &error) {
            QCOMPARE(error.errcode(), QStringLiteral("M_FORBIDDEN"));
            // The server's error code must lead to the recovery that puts the matter before the
            // user.
            QCOMPARE(decideRecovery(error), Recovery::TellUser);
        }
        QVERIFY(!client.isLoggedIn());
    }

    void checksTheHomeserver()
    {
        auto store = await(ClientStore::open(m_dir.filePath(QStringLiteral("check.sqlite")), QStringLiteral("check")));
        MatrixClient client(QStringLiteral("check"), store);
        // The address is passed as text to a client that has neither a homeserver set nor a login,
        // so the check must work without both.
        const HomeserverCheck check = await(client.checkHomeserver(testHomeserver().toString()));
        QCOMPARE(check.homeserver, testHomeserver());
        QVERIFY(!check.versions.isEmpty());
        QVERIFY(std::any_of(check.loginFlows.cbegin(), check.loginFlows.cend(),
                            [](const LoginFlow &flow) { return flow.type == LoginType::Password; }));
    }

    // A restarted client comes back from its store alone: the same token,
    // its rooms known before any sync, the names of the people its rooms'
    // newest events are from (here the own user, never a hero) soon after,
    // and syncing on from the saved token.
    void restoresFromItsStoreWithoutLoggingIn()
    {
        directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Restored room");
        const QString roomId = createRoom(options);
        // The room can arrive over several syncs.
        QVERIFY(waitUntil([&] { return m_client->room(roomId)->displayName() == options.name; }));
        const QString token = m_client->accessToken();
        // The old client is gone before the file is opened again, so what the new one knows right
        // after init() can only come from the store.
        await(m_client->dispose());
        m_client.reset();

        auto store = await(ClientStore::open(m_dir.filePath(QStringLiteral("alice.sqlite")), QStringLiteral("alice")));
        m_client = std::make_unique<MatrixClient>(QStringLiteral("alice"), store);
        // Connected before init(), which is where the signal is expected.
        QSignalSpy loginChanged(m_client.get(), &MatrixClient::loginStateChanged);
        await(m_client->init());
        QCOMPARE(loginChanged.size(), 1);
        QVERIFY(m_client->isLoggedIn());
        QCOMPARE(m_client->userId(), m_alice.userId());
        QCOMPARE(m_client->accessToken(), token);
        // Checked without waiting, unlike the member name below, which may arrive a little later.
        QVERIFY(m_client->room(roomId));
        QCOMPARE(m_client->room(roomId)->displayName(), QStringLiteral("Restored room"));
        // The server gives a new user's local part as the display name.
        QTRY_COMPARE(m_client->room(roomId)->memberDisplayName(m_alice.userId()), m_alice.localpart);
        const QString restoredToken = m_client->syncToken();
        QVERIFY(!restoredToken.isEmpty());
        QSignalSpy synced(m_client.get(), &MatrixClient::syncProcessed);
        // The message gives the next sync something to return, so the token has to move on from
        // the restored one.
        await(m_client->room(roomId)->sender().sendText(QStringLiteral("after the restart")));
        QVERIFY(synced.wait(15000));
        QVERIFY(m_client->syncToken() != restoredToken);
    }

    // Encryption is installed once the session is adopted, before the rooms
    // are restored and the first sync; when it fails the client stays out.
    void installsEncryptionBeforeRestoringAndSyncing()
    {
        await(m_client->dispose());
        m_client.reset();
        auto store = await(ClientStore::open(m_dir.filePath(QStringLiteral("alice.sqlite")), QStringLiteral("alice")));
        m_client = std::make_unique<MatrixClient>(QStringLiteral("alice"), store);
        // Stays empty if the installer is never called, which tells that case apart from a call
        // with wrong values.
        std::optional<InstallView> seen;
        bool refuse = true;
        // Both variables are captured by reference, so changing `refuse` later changes what the
        // same installer does. The view is taken at the moment of the call, before the returned
        // task is awaited.
        m_client->setCryptoInstaller([&seen, &refuse](MatrixClient &client) {
            seen = InstallView{client.isLoggedIn(), client.userId(), client.rooms().size(), client.isSyncing()};
            return refuse ? refuseToInstall() : installNothing();
        });

        // The installer's failure comes out of init() itself, and the client must be left logged
        // out, idle and without rooms.
        QVERIFY_THROWS_EXCEPTION(MatrixError, await(m_client->init()));
        QVERIFY(!m_client->isLoggedIn());
        QVERIFY(!m_client->isSyncing());
        QVERIFY(m_client->rooms().isEmpty());

        refuse = false;
        seen.reset();
        // The same client can be initialised again after the failure, so the stored session was
        // not lost with it.
        await(m_client->init());
        QVERIFY(seen);
        QVERIFY(seen->loggedIn);
        QCOMPARE(seen->userId, m_alice.userId());
        // No rooms yet at this point, although the store has some, as the check after init()
        // shows.
        QCOMPARE(seen->rooms, 0);
        QVERIFY(!seen->syncing);
        QVERIFY(!m_client->rooms().isEmpty());
        QVERIFY(m_client->isSyncing());
        // The installer refers to local variables of this slot, while m_client lives on, so it is
        // taken out before they go.
        m_client->setCryptoInstaller({});
    }

    void roundTripsAccountData()
    {
        const QJsonObject content{{QStringLiteral("pinned"), QJsonArray{QStringLiteral("!a:localhost")}}};
        await(m_client->setAccountData(QStringLiteral("com.ostrel.test"), content));
        const QString roomId = createRoom({});
        const QJsonObject roomContent{{QStringLiteral("mode"), QStringLiteral("mute")}};
        await(m_client->room(roomId)->admin().setAccountData(QStringLiteral("com.ostrel.room_test"), roomContent));

        // Another device of the same account gets both from its first sync.
        QTemporaryDir otherDir;
        // The second login has an empty store of its own, so the data can only have come from the
        // server.
        auto other = loggedInClient(otherDir, QStringLiteral("alice2.sqlite"), m_alice);
        QCOMPARE(other->accountData(QStringLiteral("com.ostrel.test")), content);
        QVERIFY(other->room(roomId));
        QCOMPARE(other->room(roomId)->accountData(QStringLiteral("com.ostrel.room_test")), roomContent);
        // Ends this second session only; m_client goes on with its own in the later slots.
        await(other->logout());
        QVERIFY(!other->isLoggedIn());
    }

    void uploadsAndDownloadsMedia()
    {
        QByteArray data(100 * 1024, '\0');
        // 7 is odd, so the pattern runs through all 256 byte values before it repeats: i = 37
        // gives 259, stored as 3. Damage from treating the data as text would show.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        const QString mxc = await(m_client->media().upload(data, QStringLiteral("bytes.bin"), QStringLiteral("application/octet-stream")));
        QVERIFY(mxc.startsWith(QLatin1String("mxc://localhost/")));
        const DownloadedMedia downloaded = await(m_client->media().download(mxc));
        QCOMPARE(downloaded.data, data);

        const MediaConfig config = await(m_client->media().config());
        QVERIFY(config.uploadSizeLimit);
        try {
            // One byte above the limit the server itself reports, so the test fits however the
            // server is configured. The limit is optional, hence the check before it is read.
            await(m_client->media().upload(QByteArray(*config.uploadSizeLimit + 1, 'x'), QStringLiteral("big"), QString()));
            QFAIL("an upload above the limit was sent");
        } catch (const MatrixError &error) {
            QCOMPARE(error.layer(), ErrorLayer::Protocol);
        }
    }

    // An image goes into a room with its size; its message leads back to
    // the same bytes, and the server scales it for a thumbnail.
    void sendsImagesIntoRooms()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString roomId = createRoom({});
        // Just the first bytes of the PNG, used as data that differs from the full image. The test
        // never decodes it, and the 8 by 6 given below is only declared.
        const QByteArray small = png.left(100);
        FileToSend file{png, QStringLiteral("photos/cyan.png"), QStringLiteral("image/png"), true, 64, 48,
                        ThumbnailToSend{small, QStringLiteral("image/png"), 8, 6}};
        const QString eventId = await(m_client->room(roomId)->sender().sendFile(file));
        // The ID from the reply picks out this event among others in the room.
        const auto sent = waitForEvent(*m_client, roomId, [&](const RoomEvent &e) { return e.eventId == eventId; });
        QVERIFY(sent);
        QCOMPARE(sent->msgtype(), QStringLiteral("m.image"));
        // The file was given as "photos/cyan.png"; only the last part of the path may appear in
        // the message.
        QCOMPARE(sent->body(), QStringLiteral("cyan.png"));
        const QJsonObject info = sent->content.value(QLatin1String("info")).toObject();
        QCOMPARE(info.value(QLatin1String("w")).toInt(), 64);
        QCOMPARE(info.value(QLatin1String("size")).toInt(), png.size());
        const QJsonObject thumbnailInfo = info.value(QLatin1String("thumbnail_info")).toObject();
        QCOMPARE(thumbnailInfo.value(QLatin1String("h")).toInt(), 6);
        QCOMPARE(thumbnailInfo.value(QLatin1String("size")).toInt(), small.size());
        // The thumbnail is an upload of its own, so its address must lead to the small data and
        // not to the image.
        QCOMPARE(await(m_client->media().download(info.value(QLatin1String("thumbnail_url")).toString())).data, small);
        const QString url = sent->content.value(QLatin1String("url")).toString();
        QCOMPARE(await(m_client->media().download(url)).data, png);
        const DownloadedMedia thumbnail = await(m_client->media().thumbnail(url, 32, 32));
        QImage scaled;
        QVERIFY(scaled.loadFromData(thumbnail.data));
        // The server may choose another size than the 32 by 32 asked for, so the original width is
        // the upper bound.
        QVERIFY(scaled.width() <= 64 && scaled.width() > 0);
    }

    void listsAPublishedRoomInTheDirectory()
    {
        // Eight random hex digits keep the search and the alias apart from rooms that earlier runs
        // left on the server.
        const QString word = QStringLiteral("dir%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Published ") + word;
        options.preset = QStringLiteral("public_chat");
        const QString roomId = createRoom(options);
        await(m_client->setRoomPublished(roomId, true));
        const QString alias = QStringLiteral("#%1:localhost").arg(word);
        await(m_client->createAlias(alias, roomId));
        // The user is already in the room; joining through the alias shows that it leads to the
        // same ID.
        QCOMPARE(await(m_client->joinRoom(alias)), roomId);
        directory_requests::PublicRoomsQuery query;
        query.searchTerm = word;
        const directory_requests::PublicRoomsPage page = await(m_client->publicRooms(query));
        QCOMPARE(page.rooms.size(), 1);
        QCOMPARE(page.rooms.first().roomId, roomId);
        QCOMPARE(page.rooms.first().name, options.name);
    }

    void listsTheChildrenOfASpace()
    {
        directory_requests::CreateRoomOptions space;
        space.name = QStringLiteral("Space");
        space.roomType = QStringLiteral("m.space");
        const QString spaceId = createRoom(space);
        QVERIFY(m_client->room(spaceId)->isSpace());
        const QString childId = createRoom({});
        // The child's room ID is the state key, so each child has its own event. "via" names
        // servers to join through, and without it the protocol does not count the room as a child.
        await(m_client->room(spaceId)->admin().setState(QStringLiteral("m.space.child"), childId,
                                                        QJsonObject{{QStringLiteral("via"), QJsonArray{QStringLiteral("localhost")}}}));
        const directory_requests::HierarchyPage page = await(m_client->spaceHierarchy(spaceId));
        QStringList ids;
        for (const auto &room : page.rooms)
            ids.append(room.roomId);
        // The hierarchy starts with the space itself, followed by what is in it.
        QCOMPARE(ids.first(), spaceId);
        QVERIFY(ids.contains(childId));
        // The page above came straight from the server, but the client's own view of the space is
        // built from sync and may be behind.
        QVERIFY(waitUntil([&] { return !m_client->room(spaceId)->state().spaceChildren().isEmpty(); }));
        QCOMPARE(m_client->room(spaceId)->state().spaceChildren().first().roomId, childId);
    }

    void searchesMessagesOnTheServer()
    {
        const QString roomId = createRoom({});
        // A random word, so that exactly one message can match even on a server that keeps older
        // ones.
        const QString word = QStringLiteral("needle%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
        const QString eventId = await(m_client->room(roomId)->sender().sendText(QStringLiteral("a ") + word + QStringLiteral(" here")));
        const directory_requests::SearchResults results = await(m_client->searchMessages(word));
        QCOMPARE(results.hits.size(), 1);
        QCOMPARE(results.hits.first().event.eventId, eventId);
        QCOMPARE(results.hits.first().event.roomId, roomId);
    }
};

// An application object without GUI is enough, since QImage, unlike QPixmap, works without one.
QTEST_GUILESS_MAIN(MatrixClientTest)
#include "tst_matrix_client.moc"
