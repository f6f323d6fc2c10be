/*
 * Lets two clients exchange encrypted messages and files through a live homeserver and compares
 * what each reads with what the server stores. A sent event travels through the server to the
 * other client's sync, where it is decrypted into the timeline that waitForMessage polls. The
 * slots share one room and both clients, so each leaves them usable for the next, and the restart
 * test stands last because it replaces Bob's client. Extra clients made by encryptedClient belong
 * to one slot and are logged out there, or disposed of where a store is to be reused.
 */
#include "matrix/api/room_requests.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/keys_requests.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/e2ee/sqlite_crypto_store.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include "homeserver_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <utility>

using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;
using namespace ostrel::matrix::test;

namespace {

// The type is part of the test because an event that is not decrypted yet still reads as
// m.room.encrypted.
bool isMessage(const RoomEvent &event, const QString &body)
{
    return event.type == QLatin1String("m.room.message") && event.body() == body;
}

// Answers from this client's own synced state. A room it does not know or a member it has not seen
// counts as not joined.
bool hasJoined(MatrixClient &client, const QString &roomId, const QString &userId)
{
    const Room *room = client.room(roomId);
    const std::optional<RoomMember> member = room ? room->state().member(userId) : std::nullopt;
    return member && member->membership == Membership::Join;
}

// The event as the client's timeline shows it, once it reads as `body`.
std::optional<RoomEvent> waitForMessage(MatrixClient &client, const QString &roomId, const QString &eventId,
                                        const QString &body)
{
    std::optional<RoomEvent> found;
    // The result of the wait is not used. On a timeout, found may hold the event still encrypted
    // or with another body, so the return below tests it again.
    waitUntil([&] {
        const Room *room = client.room(roomId);
        found = room ? room->timeline().find(eventId) : std::nullopt;
        return found && isMessage(*found, body);
    });
    return found && isMessage(*found, body) ? found : std::nullopt;
}

// Whether the server hands out the device keys of `owner` to `asker`.
bool keysPublished(MatrixClient &asker, const MatrixClient &owner)
{
    // An empty list of device ids asks for all the devices of that user.
    const QJsonObject body{{QStringLiteral("device_keys"), QJsonObject{{owner.userId(), QJsonArray()}}}};
    const QJsonObject answer = await(keys_requests::query(asker.transport(), body));
    // A member missing at any level turns into an empty object, so an answer without the user or
    // the device gives false and needs no checks in between.
    return answer.value(QStringLiteral("device_keys")).toObject().value(owner.userId()).toObject().contains(owner.deviceId());
}

// A client that installs encryption before its first sync, over the store
// file `file` in `dir`; it logs in when `user` is given, else restores.
std::unique_ptr<MatrixClient> encryptedClient(const QTemporaryDir &dir, const QString &file, const TestUser *user)
{
    // The file name is also the client's name, under which its pickle key is kept. Opening the
    // same file again therefore finds the same key.
    auto store = await(ClientStore::open(dir.filePath(file), file));
    auto client = std::make_unique<MatrixClient>(file, store);
    // Set before the login or the restore below, since either of them may start the work that
    // needs the encryption in place.
    client->setCryptoInstaller(&ClientCrypto::install);
    client->setHomeserver(testHomeserver());
    if (user)
        await(client->loginWithPassword(user->localpart, user->password));
    else
        await(client->init());
    return client;
}

} // namespace

// Users of this client layer with end-to-end encryption on a real
// homeserver, in one encrypted room of Alice's that Bob has joined.
//
// Client names (and so their pickle-key entries in the shared secret store)
// are this test's own: other tests run at the same time against the same
// secret store.
class E2eeClientTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestUser m_aliceUser;
    TestUser m_bobUser;
    std::unique_ptr<MatrixClient> m_alice;
    std::unique_ptr<MatrixClient> m_bob;
    // Kept next to the clients so that tests can reach the crypto machines. Bob's must be let go
    // together with his client when that is replaced.
    std::shared_ptr<ClientCrypto> m_aliceCrypto;
    std::shared_ptr<ClientCrypto> m_bobCrypto;
    QString m_roomId;

    // Returns only when the receiver has read the text, so a caller can rely on the room key
    // having arrived. It throws because QVERIFY holds a plain return and cannot be used in a
    // function with a result.
    QString sendAndAwait(MatrixClient &from, MatrixClient &to, const QString &body)
    {
        const QString eventId = await(from.room(m_roomId)->sender().sendText(body));
        if (!waitForMessage(to, m_roomId, eventId, body))
            throw std::runtime_error((to.userId() + QStringLiteral(" did not read ") + body).toStdString());
        return eventId;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_aliceUser = registerUser(QStringLiteral("alice"));
        m_bobUser = registerUser(QStringLiteral("bob"));
        m_alice = loggedInClient(m_dir, QStringLiteral("e2ee-alice.sqlite"), m_aliceUser);
        m_bob = loggedInClient(m_dir, QStringLiteral("e2ee-bob.sqlite"), m_bobUser);
        // Here encryption is enabled on clients that are already logged in, while encryptedClient
        // installs it beforehand. The suite thus covers both ways.
        m_aliceCrypto = await(ClientCrypto::enable(*m_alice));
        m_bobCrypto = await(ClientCrypto::enable(*m_bob));
        // Both machines get a pass before the room exists, ahead of the first message that needs
        // the other side's keys.
        await(m_aliceCrypto->maintain());
        await(m_bobCrypto->maintain());

        directory_requests::CreateRoomOptions options;
        options.encrypted = true;
        options.invite = QStringList{m_bobUser.userId()};
        m_roomId = await(m_alice->createRoom(options));
        await(m_alice->waitForRoom(m_roomId, Membership::Join));
        // Each step waits until it shows in the client that acts next: Bob must see the invite
        // before he joins.
        await(m_bob->waitForRoom(m_roomId, Membership::Invite));
        await(m_bob->joinRoom(m_roomId));
        await(m_bob->waitForRoom(m_roomId, Membership::Join));
        // The sender has to know Bob as a member before the first test, because room keys go to
        // the devices of the members she knows.
        QVERIFY(waitUntil([&] { return hasJoined(*m_alice, m_roomId, m_bobUser.userId()); }));
        QVERIFY(m_alice->room(m_roomId)->isEncrypted());
    }

    void cleanupTestCase()
    {
        // Either pointer is still null if initTestCase stopped early, for instance when there is
        // no homeserver.
        for (MatrixClient *client : {m_alice.get(), m_bob.get()}) {
            if (client)
                await(client->dispose());
        }
        // These entries lie in the shared secret store and not in the temporary directory, so they
        // would outlive the run if they were not removed.
        await(PickleKeyStore::remove(QStringLiteral("e2ee-alice.sqlite")));
        await(PickleKeyStore::remove(QStringLiteral("e2ee-bob.sqlite")));
    }

    void messagesOfAnEncryptedRoomAreReadOnBothSides()
    {
        const QString hello = QStringLiteral("the secret handshake");
        const QString sentId = await(m_alice->room(m_roomId)->sender().sendText(hello));
        const std::optional<RoomEvent> received = waitForMessage(*m_bob, m_roomId, sentId, hello);
        QVERIFY(received);
        // Judged by Alice's device that sent it: known to Bob, not verified.
        QVERIFY(received->encryption);
        QCOMPARE(received->encryption->deviceId, m_alice->deviceId());
        QCOMPARE(received->encryption->senderKey, m_aliceCrypto->machine().curve25519Key());
        // Compared with a filled optional, so a missing verdict fails just as a wrong true does.
        QCOMPARE(received->encryption->senderVerified, std::optional<bool>(false));

        const QString reply = QStringLiteral("and the countersign");
        const QString replyId = await(m_bob->room(m_roomId)->sender().sendText(reply));
        QVERIFY(waitForMessage(*m_alice, m_roomId, replyId, reply));

        // What the server holds is ciphertext.
        const RoomEvent stored = await(room_requests::event(m_bob->transport(), m_roomId, sentId));
        QCOMPARE(stored.type, QStringLiteral("m.room.encrypted"));
        QVERIFY(!QJsonDocument(stored.content).toJson().contains(hello.toUtf8()));
    }

    // Only the device that sent an event vouches for it, not another
    // verified device of the same user.
    void theSendingDeviceVerifiedShowsOnItsEvents()
    {
        std::unique_ptr<MatrixClient> otherAlice = encryptedClient(m_dir, QStringLiteral("e2ee-alice2.sqlite"), &m_aliceUser);
        CryptoMachine &bobMachine = m_bobCrypto->machine();
        // Bob's machine must have both devices before one can be marked. The count is exact:
        // m_alice and the new client are the only devices of Alice at this point, as the others
        // log in later.
        QVERIFY(waitUntil([&] { return bobMachine.devices(m_alice->userId()).size() == 2; }));
        // The marks add up. In the first round only the other device is verified and the event
        // shows false; in the second both are, and it shows true because its sender now is one of
        // them.
        const std::array<std::pair<MatrixClient *, bool>, 2> verifiedDevices{{{otherAlice.get(), false}, {m_alice.get(), true}}};
        for (const auto &[verifiedDevice, shownVerified] : verifiedDevices) {
            bobMachine.setDeviceVerified(m_alice->userId(), verifiedDevice->deviceId(), true);
            const QString text = QStringLiteral("sent with %1 verified").arg(verifiedDevice->deviceId());
            // A new message is sent in each round, so its verdict is formed after the mark was
            // changed.
            const QString eventId = await(m_alice->room(m_roomId)->sender().sendText(text));
            const std::optional<RoomEvent> received = waitForMessage(*m_bob, m_roomId, eventId, text);
            QVERIFY(received && received->encryption);
            QCOMPARE(received->encryption->deviceId, m_alice->deviceId());
            QCOMPARE(received->encryption->senderVerified, std::optional<bool>(shownVerified));
        }
        // Takes both marks back so that the tests after this one find Bob's machine as it was.
        for (MatrixClient *device : {otherAlice.get(), m_alice.get()})
            bobMachine.setDeviceVerified(m_alice->userId(), device->deviceId(), false);
        await(otherAlice->logout());
    }

    void anEncryptedImageIsReadByTheOtherSideAndRefusedWhenTampered()
    {
        // The bytes are a counting pattern and no real picture. The type and the sizes of 64 by 48
        // and 32 by 24 are simply declared in the FileToSend.
        QByteArray image(5000, Qt::Uninitialized);
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        const QByteArray thumbnail = image.left(300);
        FileToSend file{image, QStringLiteral("photos/secret.png"), QStringLiteral("image/png"), true, 64, 48,
                        ThumbnailToSend{thumbnail, QStringLiteral("image/png"), 32, 24}};
        const QString eventId = await(m_alice->room(m_roomId)->sender().sendFile(file));
        // Waiting for the id alone would end too early, since the event can be in the timeline
        // before it has been decrypted.
        const std::optional<RoomEvent> received = waitForEvent(*m_bob, m_roomId, [&](const RoomEvent &event) {
            return event.eventId == eventId && event.type == QLatin1String("m.room.message");
        });
        QVERIFY(received);
        QCOMPARE(received->msgtype(), QStringLiteral("m.image"));
        // In an encrypted event the address sits inside the file object next to the key. A url at
        // the top level would point to plain media.
        QVERIFY(!received->content.contains(QStringLiteral("url")));
        const QJsonObject info = received->content.value(QStringLiteral("info")).toObject();
        QVERIFY(!info.contains(QStringLiteral("thumbnail_url")));
        QCOMPARE(info.value(QStringLiteral("thumbnail_info")).toObject().value(QStringLiteral("w")).toInt(), 32);

        const QJsonObject encryptedFile = received->content.value(QStringLiteral("file")).toObject();
        const QJsonObject encryptedThumbnail = info.value(QStringLiteral("thumbnail_file")).toObject();
        // The image and its thumbnail are separate uploads with a description each, so each is
        // downloaded and decrypted by its own.
        QCOMPARE(await(m_bob->media().downloadEncrypted(encryptedFile)), image);
        QCOMPARE(await(m_bob->media().downloadEncrypted(encryptedThumbnail)), thumbnail);

        // The server holds ciphertext, without the file's name or type.
        const DownloadedMedia stored = await(m_bob->media().download(encryptedFile.value(QStringLiteral("url")).toString()));
        QCOMPARE(stored.contentType, QStringLiteral("application/octet-stream"));
        // The search for the first 64 bytes also finds an image that was stored in the clear but
        // wrapped in other data, which the inequality would let pass.
        QVERIFY(stored.data != image && !stored.data.contains(image.left(64)));

        // A changed byte in what the server gives is refused.
        QByteArray tampered = stored.data;
        // One flipped bit is enough. The changed copy gets its own upload, while tamperedFile
        // keeps the key and the hash of the original, so the hash no longer matches.
        tampered[100] = char(tampered[100] ^ 1);
        QJsonObject tamperedFile = encryptedFile;
        tamperedFile.insert(QStringLiteral("url"), await(m_bob->media().upload(tampered, QString(), QString())));
        QVERIFY_THROWS_EXCEPTION(MatrixError, await(m_bob->media().downloadEncrypted(tamperedFile)));
    }

    void aMemberWhoJoinsLaterCannotReadEarlierMessages()
    {
        const TestUser carolUser = registerUser(QStringLiteral("carol"));
        const QString before = QStringLiteral("before Carol came");
        // Bob has read this message before Carol's client exists. That she cannot read it later is
        // therefore not due to a failed send.
        const QString beforeId = sendAndAwait(*m_alice, *m_bob, before);

        std::unique_ptr<MatrixClient> carol = encryptedClient(m_dir, QStringLiteral("e2ee-carol.sqlite"), &carolUser);
        // Alice can encrypt for Carol's device only when the server hands out its keys, so this
        // comes before the invitation and the next message.
        QVERIFY(waitUntil([&] { return keysPublished(*m_alice, *carol); }));
        await(m_alice->room(m_roomId)->admin().invite(carol->userId()));
        await(carol->waitForRoom(m_roomId, Membership::Invite));
        await(carol->joinRoom(m_roomId));
        await(carol->waitForRoom(m_roomId, Membership::Join));
        // Alice has to see the join before she sends, or the new message might not be encrypted
        // for Carol.
        QVERIFY(waitUntil([&] { return hasJoined(*m_alice, m_roomId, carol->userId()); }));

        const QString after = QStringLiteral("after Carol came");
        const QString afterId = await(m_alice->room(m_roomId)->sender().sendText(after));
        // Shows that Carol's decryption works, which gives the failure to read the earlier event
        // its meaning.
        QVERIFY(waitForMessage(*carol, m_roomId, afterId, after));
        const std::optional<RoomEvent> early = await(carol->room(m_roomId)->fetchEvent(beforeId));
        QVERIFY(early);
        QCOMPARE(early->type, QStringLiteral("m.room.encrypted"));
        // Sender details come with decryption, so an event that stayed encrypted has none.
        QVERIFY(!early->encryption);
        QVERIFY(!QJsonDocument(early->content).toJson().contains(before.toUtf8()));

        // Logging out forgets the device's keys: its crypto tables and its pickle key.
        const QByteArray pickleKey = await(PickleKeyStore::loadOrCreate(carol->name()));
        // Noted while the client is still logged in, to open the same file directly afterwards.
        const QString storePath = carol->store().path();
        await(carol->logout());
        const std::shared_ptr<SqliteCryptoStore> cryptoStore = await(SqliteCryptoStore::open(storePath));
        QVERIFY(!await(cryptoStore->load()).account);
        QVERIFY(await(PickleKeyStore::loadOrCreate(carol->name())) != pickleKey);
        // The comparison above created a fresh entry, which would otherwise stay in the shared
        // secret store.
        await(PickleKeyStore::remove(carol->name()));
    }

    // A new login over the store file of an earlier device of the same user
    // starts a new device instead of failing on the old device's keys.
    void aNewLoginOverAnOldStoreStartsANewDevice()
    {
        const QString file = QStringLiteral("e2ee-alice3.sqlite");
        std::unique_ptr<MatrixClient> first = encryptedClient(m_dir, file, &m_aliceUser);
        const QString firstDevice = first->deviceId();
        // Disposed of without a logout, so the old device's crypto tables remain in the file for
        // the second login to meet.
        await(first->dispose());
        first.reset();

        std::unique_ptr<MatrixClient> second = encryptedClient(m_dir, file, &m_aliceUser);
        QVERIFY(second->deviceId() != firstDevice);
        QVERIFY(waitUntil([&] { return keysPublished(*m_bob, *second); }));
        // The logout also removes the pickle key, which is why cleanupTestCase need not name this
        // file.
        await(second->logout());
    }

    // Last: Bob's client is replaced.
    void aRestartedClientReadsOldAndNewMessages()
    {
        const QString old = QStringLiteral("said before the restart");
        // Bob must have read the message before he is shut down, or his stored timeline could not
        // show it.
        const QString oldId = sendAndAwait(*m_alice, *m_bob, old);
        const QString deviceId = m_bob->deviceId();
        await(m_bob->dispose());
        // The crypto object is released before its client, and both are gone before a new client
        // opens the same store file.
        m_bobCrypto.reset();
        m_bob.reset();

        // The same store file and the pickle key from the secret store; the
        // stored timeline is readable before any sync.
        m_bob = encryptedClient(m_dir, QStringLiteral("e2ee-bob.sqlite"), nullptr);
        QCOMPARE(m_bob->deviceId(), deviceId);
        // Looked up at once and not through waitForMessage, because the text has to come from the
        // store.
        const std::optional<RoomEvent> restored = m_bob->room(m_roomId)->timeline().find(oldId);
        QVERIFY(restored && isMessage(*restored, old));

        // New messages in both directions show that the restored keys still serve for receiving
        // and for sending, not just for reading what was stored.
        const QString fresh = QStringLiteral("said after the restart");
        const QString freshId = await(m_alice->room(m_roomId)->sender().sendText(fresh));
        QVERIFY(waitForMessage(*m_bob, m_roomId, freshId, fresh));
        const QString answer = QStringLiteral("heard after the restart");
        const QString answerId = await(m_bob->room(m_roomId)->sender().sendText(answer));
        QVERIFY(waitForMessage(*m_alice, m_roomId, answerId, answer));
    }
};

QTEST_GUILESS_MAIN(E2eeClientTest)
#include "tst_e2ee_client.moc"
