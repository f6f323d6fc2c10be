/*
 * Tests what the encryption store keeps on disk. Test devices exchange keys and messages through a
 * homeserver and are then reopened from their files, to see that sessions, verification and upload
 * state come back. The raw bytes of the files are searched for secrets, and opening is tried with
 * a wrong key and a wrong device. Before a file is searched, or opened a second time, the machine
 * writing to it is flushed.
 */
#include "homeserver_key_server.h"

#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/store/client_store.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

const QString roomId = QStringLiteral("!room:hs");
const QString ping = QStringLiteral("org.ostrel.ping");

// Every file SQLite keeps for the store: the database, its log and index.
QByteArray storeBytes(const QString &path)
{
    QByteArray bytes;
    const QFileInfo info(path);
    // The trailing wildcard matters: with a write-ahead log, recent changes may so far be only in
    // the file beside the database.
    for (const QFileInfo &file : info.dir().entryInfoList({info.fileName() + QLatin1Char('*')}, QDir::Files)) {
        QFile opened(file.filePath());
        if (opened.open(QIODevice::ReadOnly))
            bytes += opened.readAll();
    }
    return bytes;
}

// Whether opening the store at `path` as (`userId`, `deviceId`) with `key`
// fails as a storage error.
bool refusedAsStorage(const QString &path, const QByteArray &key, const QString &userId, const QString &deviceId)
{
    try {
        std::shared_ptr<SqliteCryptoStore> store = await(SqliteCryptoStore::open(path));
        await(CryptoMachine::open(store, key, userId, deviceId));
    } catch (const MatrixError &error) {
        // Either of the two opens may be what fails. A MatrixError from another layer counts as
        // not refused, and other exceptions pass through to the test.
        return error.layer() == ErrorLayer::Storage;
    }
    return false;
}

} // namespace

class E2eeStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // On the test homeserver, as the next two.
    void everythingSurvivesAReopen()
    {
        SKIP_WITHOUT_HOMESERVER();
        qint64 now = 1000;
        HomeserverKeyServer server;
        const QString alice = server.registerUser(QStringLiteral("alice"));
        const QString bob = server.registerUser(QStringLiteral("bob"));
        TestDevice a(server, alice, QStringLiteral("A"), now);
        TestDevice b(server, bob, QStringLiteral("B"), now);
        b.meet({alice});
        const RoomEvent first = a.send(roomId, {alice, bob}, QStringLiteral("first"));
        b.sync();
        QCOMPARE(readBody(b, first), QStringLiteral("first"));
        // Set before the reopening, so that the sender check below shows that the verification was
        // stored.
        b->setDeviceVerified(alice, QStringLiteral("A"), true);

        a.reopen();
        b.reopen();

        const RoomDecryption again = b->decryptRoomEvent(first);
        QCOMPARE(again.decrypted->event.body(), QStringLiteral("first"));
        QCOMPARE(again.decrypted->sender.senderVerified(), std::optional<bool>(true));
        // The same ciphertext under another event ID. Reading the first event again is allowed,
        // this is not, so the store must have kept which event a message was first seen in.
        RoomEvent replay = first;
        replay.eventId = QStringLiteral("$replay");
        QCOMPARE(b->decryptRoomEvent(replay).failure, DecryptionFailure::Replayed);

        // The outbound session and whom it reached were kept: nothing new to share.
        const RoomEvent second = a.send(roomId, {alice, bob}, QStringLiteral("second"));
        QCOMPARE(second.content.value(QStringLiteral("session_id")), first.content.value(QStringLiteral("session_id")));
        QVERIFY(b.sync().unlocked.isEmpty());
        QCOMPARE(readBody(b, second), QStringLiteral("second"));
        // The sender can read its own message as well, so it keeps a receiving copy of its
        // outbound session.
        QCOMPARE(readBody(a, second), QStringLiteral("second"));

        // The Olm sessions go on.
        server.send(bob, QStringLiteral("B"), b->encryptToDevice(alice, QStringLiteral("A"), ping, {{QStringLiteral("n"), 1}}));
        QCOMPARE(a.sync().toDevice.size(), 1);

        // The published keys are not published again; the one claimed is replaced.
        const std::optional<QJsonObject> upload = b->keysUploadBody();
        QCOMPARE(upload->keys(), QStringList{QStringLiteral("one_time_keys")});
        // Of 25 published keys one was used up to start a session, which leaves 24 and asks for 1.
        QCOMPARE(upload->value(QStringLiteral("one_time_keys")).toObject().size(), 1);
    }

    void theStoreFileHoldsNoSecretInTheClear()
    {
        SKIP_WITHOUT_HOMESERVER();
        const QString clientName = QStringLiteral("e2ee-store-test");
        // A failed check leaves the slot early, so an earlier run may have left its key behind;
        // then the next call would load instead of create.
        await(PickleKeyStore::remove(clientName));
        const QByteArray key = await(PickleKeyStore::loadOrCreate(clientName));
        QCOMPARE(key.size(), 32);
        QCOMPARE(await(PickleKeyStore::loadOrCreate(clientName)), key);

        qint64 now = 1000;
        HomeserverKeyServer server;
        const QString alice = server.registerUser(QStringLiteral("alice"));
        const QString bob = server.registerUser(QStringLiteral("bob"));
        TestDevice a(server, alice, QStringLiteral("A"), now);
        // Only b is given the key from the secret store, and only b's files are searched below.
        TestDevice b(server, bob, QStringLiteral("B"), now, key);
        // The client store shares the file.
        std::shared_ptr<ClientStore> clientStore = await(ClientStore::open(b.storePath(), clientName));
        b.meet({alice});
        a.meet({bob});

        // A room key whose text the test knows, and sessions of every kind.
        crypto::MegolmOutboundSession session;
        const QString sessionKey = session.sessionKey();
        server.send(alice, QStringLiteral("A"), a->encryptToDevice(bob, QStringLiteral("B"), QStringLiteral("m.room_key"),
                                              {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                               {QStringLiteral("room_id"), roomId},
                                               {QStringLiteral("session_id"), session.sessionId()},
                                               {QStringLiteral("session_key"), sessionKey}}));
        // Makes sure the room key was accepted; otherwise its absence from the file would prove
        // nothing.
        QCOMPARE(b.sync().unlocked.size(), 1);
        b.send(roomId, {alice, bob}, QStringLiteral("outbound too"));
        // Both writers to the file have to finish first, or the search could run over incomplete
        // data.
        await(b->flush());
        await(clientStore->flush());

        const QByteArray bytes = storeBytes(b.storePath());
        // Also a control: it shows that stored data really was read, so the absences below mean
        // something.
        QVERIFY(bytes.contains(a->ed25519Key().toUtf8())); // public keys are there to be seen
        // The key might have been written as text, so its base64 and hex forms are looked for
        // besides the raw bytes.
        for (const QByteArray &secret : {key, key.toBase64(), key.toBase64(QByteArray::OmitTrailingEquals),
                                         key.toHex(), sessionKey.toUtf8()})
            QVERIFY(!bytes.contains(secret));

        // Without the key from the secret store, the store cannot be read.
        await(PickleKeyStore::remove(clientName));
        // With the entry gone a different key is made, which cannot open what the old one
        // protected.
        const QByteArray newKey = await(PickleKeyStore::loadOrCreate(clientName));
        QVERIFY(newKey != key);
        QVERIFY(refusedAsStorage(b.storePath(), newKey, bob, QStringLiteral("B")));
        await(PickleKeyStore::remove(clientName));
    }

    void aStoreBelongsToOneDeviceUntilCleared()
    {
        SKIP_WITHOUT_HOMESERVER();
        qint64 now = 1000;
        HomeserverKeyServer server;
        const QString bob = server.registerUser(QStringLiteral("bob"));
        TestDevice b(server, bob, QStringLiteral("B"), now);
        // The device's identity has to be on disk before other machines open the file.
        await(b->flush());
        QVERIFY(refusedAsStorage(b.storePath(), b.pickleKey(), bob, QStringLiteral("OTHER")));
        // The control for the line above: with path and key unchanged, only the device ID can have
        // caused the refusal.
        QVERIFY(!refusedAsStorage(b.storePath(), b.pickleKey(), bob, QStringLiteral("B")));

        std::shared_ptr<SqliteCryptoStore> store = await(SqliteCryptoStore::open(b.storePath()));
        // Clearing lifts the tie to the old device, so the same key now opens the store for
        // another one.
        await(store->clear());
        std::unique_ptr<CryptoMachine> fresh = await(CryptoMachine::open(store, b.pickleKey(), bob, QStringLiteral("OTHER")));
        // The new machine has made its own identity instead of taking over b's.
        QVERIFY(fresh->curve25519Key() != b->curve25519Key());
        await(fresh->flush());
    }
};

QTEST_GUILESS_MAIN(E2eeStoreTest)
#include "tst_e2ee_store.moc"
