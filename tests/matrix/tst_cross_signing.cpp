/*
 * Tests how trust in a device follows from cross-signing signatures, how private keys and backup
 * marks survive in the store, and which inputs unlock a secret storage key. The trust tests build
 * an Identity, publish or inject its keys and signatures, feed the key query's answer to a
 * TestDevice and then ask it for its verdict. Most of them talk to the test homeserver and skip
 * without it; a chain that the server would not publish goes through FakeKeyServer instead.
 * Reopening a TestDevice stands for a restart, so what is checked right after it has to come from
 * the store.
 */
#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/trust/secret_storage_key.h"
#include "matrix/trust/signing_key.h"

#include "homeserver_key_server.h"

#include <QFile>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::trust;

namespace {

// Only for the test on FakeKeyServer, which needs no registration; the homeserver tests register
// fresh names.
const QString alice = QStringLiteral("@alice:localhost");

// Returns the object with a signature by `key` added, filed under `userId` and the key id
// ed25519:<public key>. `userId` is the signer, not necessarily the owner of the object: our
// user-signing key signs another user's master key this way.
QJsonObject signedBy(const QJsonObject &object, const QString &userId, const SigningKey &key)
{
    return e2ee::withSignature(object, userId, QStringLiteral("ed25519:") + key.publicKey(),
                               key.sign(e2ee::signingPayload(object)));
}

// One user's published cross-signing keys, built and signed as a client
// would; each step can be left out or done wrong to break the chain.
struct Identity
{
    QString userId;
    // Generated anew for each Identity, so two of them for the same user id have different keys;
    // the test of a replaced master key relies on that.
    cross_signing::Keys keys = cross_signing::Keys::generate();
    // When false, selfSigning() is signed with the user-signing key: a well-formed signature, but
    // by the wrong key.
    bool selfSigningSignedByMaster = true;

    // Carries no signature of its own; the tests add one by a device or by another user's
    // user-signing key where the chain needs it.
    QJsonObject master() const { return CrossSigningKey::make(userId, masterUsage, keys.master.publicKey()).json; }
    QJsonObject selfSigning() const
    {
        const QJsonObject key = CrossSigningKey::make(userId, selfSigningUsage, keys.selfSigning.publicKey()).json;
        return selfSigningSignedByMaster ? signedBy(key, userId, keys.master) : signedBy(key, userId, keys.userSigning);
    }
    QJsonObject userSigning() const
    {
        return signedBy(CrossSigningKey::make(userId, userSigningUsage, keys.userSigning.publicKey()).json, userId,
                        keys.master);
    }
};

QByteArray fromHex(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// A file that cannot be opened reads as empty, so a write-ahead log that is not there adds nothing
// instead of failing the caller.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Cross-signing, secret storage keys and the private keys a device keeps:
// the signature chains that decide trust, the checks of
// a recovery key or passphrase, and what reaches the store file.
class CrossSigningTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // RFC 8032, section 7.1, test 1: the empty message.
    void signsAsEd25519Does()
    {
        const SigningKey key =
            SigningKey::fromSeed(fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
        QCOMPARE(key.publicKey(),
                 e2ee::unpaddedBase64(fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a")));
        QCOMPARE(key.sign(QByteArray()),
                 e2ee::unpaddedBase64(fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33"
                                              "bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")));
        // An Ed25519 seed has 32 bytes; one byte less must be refused, not padded.
        QVERIFY_THROWS_EXCEPTION(MatrixError, SigningKey::fromSeed(QByteArray(31, 'x')));
    }

    // A device is expected to be verified when three links hold: its owner's self-signing key
    // signed it (deviceSigned), our own master key is vouched for (masterHeld or
    // masterSignedByThisDevice), and, for another user, our user-signing key signed their master
    // key. Each negative row breaks exactly one link, so a failure points at the check that is
    // missing.
    void trustFollowsTheSignatureChain_data()
    {
        QTest::addColumn<bool>("ownUser");
        QTest::addColumn<bool>("masterHeld");
        QTest::addColumn<bool>("masterSignedByThisDevice");
        QTest::addColumn<bool>("deviceSigned");
        QTest::addColumn<bool>("otherMasterSignedByUs");
        QTest::addColumn<bool>("verified");

        QTest::newRow("own device, master key held") << true << true << false << true << false << true;
        QTest::newRow("own device, master signed by this device") << true << false << true << true << false << true;
        QTest::newRow("own device, master not vouched for") << true << false << false << true << false << false;
        QTest::newRow("own device not signed") << true << true << false << false << false << false;
        QTest::newRow("other user signed by our user-signing key") << false << true << false << true << true << true;
        QTest::newRow("other user not signed by us") << false << true << false << true << false << false;
        // Both signatures on the other user's side are there; only the trust in our own master key
        // is missing, and without it our user-signing key counts for nothing.
        QTest::newRow("other user signed, our master not vouched for") << false << false << false << true << true << false;
        QTest::newRow("other user's device not signed") << false << true << false << false << true << false;
    }

    // On the test homeserver: the keys and signatures are published as a
    // client publishes them, and the trust comes from the server's answer.
    void trustFollowsTheSignatureChain()
    {
        SKIP_WITHOUT_HOMESERVER();
        QFETCH(bool, ownUser);
        QFETCH(bool, masterHeld);
        QFETCH(bool, masterSignedByThisDevice);
        QFETCH(bool, deviceSigned);
        QFETCH(bool, otherMasterSignedByUs);
        QFETCH(bool, verified);

        HomeserverKeyServer server;
        const QString us = server.registerUser(QStringLiteral("alice"));
        const QString them = server.registerUser(QStringLiteral("bob"));
        const QString owner = ownUser ? us : them;
        const QString ourDevice = QStringLiteral("ALICE1");
        const QString otherDevice = QStringLiteral("OTHER1");
        const qint64 now = 1000;
        TestDevice device(server, us, ourDevice, now);
        TestDevice other(server, owner, otherDevice, now);
        const Identity ours{us};
        const Identity theirs{them};
        const Identity &ownerIdentity = ownUser ? ours : theirs;
        // Holding the master key's seed vouches for the master key without any signature by this
        // device, which is what sets the first row apart from the second.
        if (masterHeld)
            device->keepPrivateKey(secret_storage::masterKeyName, ours.keys.master.seed());

        server.publishCrossSigningKeys(us, ourDevice, ours.master(), ours.selfSigning(), ours.userSigning());
        // The other user's user-signing key is left out, as it plays no part in our trust in them;
        // an empty object is not sent.
        if (!ownUser)
            server.publishCrossSigningKeys(them, otherDevice, theirs.master(), theirs.selfSigning(), {});
        // The upload is nested by the owner of the signed object, then by its key id. For a device
        // that is the device id, for a master key its bare public key.
        const auto sign = [&server](const QString &signer, const QString &signerDevice, const QString &userId,
                                    const QString &keyId, const QJsonObject &object) {
            server.uploadSignatures(signer, signerDevice, QJsonObject{{userId, QJsonObject{{keyId, object}}}});
        };
        if (deviceSigned)
            sign(owner, otherDevice, owner, otherDevice, signedBy(other->ownDeviceKeys(), owner, ownerIdentity.keys.selfSigning));
        if (masterSignedByThisDevice)
            sign(us, ourDevice, us, ours.keys.master.publicKey(), device->signWithDevice(ours.master()));
        // Sent from our own device and session, although the signed object belongs to the other
        // user.
        if (otherMasterSignedByUs)
            sign(us, ourDevice, them, theirs.keys.master.publicKey(), signedBy(theirs.master(), us, ours.keys.userSigning));

        // Tracking the users comes first: it gives keysQueryBody() something to ask for, and its
        // optional is dereferenced unchecked in the next step.
        device->trackUsers({us, them});
        device->receiveKeysQueryResponse(server.query(us, ourDevice, *device->keysQueryBody()));
        QCOMPARE(device->isDeviceVerified(owner, otherDevice), verified);
        // The same chain vouches for this device when its keys are signed.
        if (ownUser) {
            // Signed only now, after the check of the other device, so the keys have to be fetched
            // once more before the verdict on this device can change.
            if (deviceSigned)
                sign(us, ourDevice, us, ourDevice, signedBy(device->ownDeviceKeys(), us, ours.keys.selfSigning));
            // Built by hand, so that the second fetch does not depend on keysQueryBody() still
            // having a question. The empty array asks for all devices of the user.
            const QJsonObject ownQuery{{QStringLiteral("device_keys"), QJsonObject{{us, QJsonArray()}}}};
            device->receiveKeysQueryResponse(server.query(us, ourDevice, ownQuery));
            QCOMPARE(device->isOwnDeviceCrossSigned(), verified);
        }
    }

    // A self-signing key its master did not sign, as only a forging server
    // hands it out (the homeserver refuses to publish it): it vouches for
    // no device, this one included, though the master key is held.
    void aSelfSigningKeyNotSignedByItsMasterVouchesForNothing()
    {
        FakeKeyServer server;
        const qint64 now = 1000;
        TestDevice device(server, alice, QStringLiteral("ALICE1"), now);
        TestDevice other(server, alice, QStringLiteral("OTHER1"), now);
        Identity ours{alice};
        ours.selfSigningSignedByMaster = false;
        device->keepPrivateKey(secret_storage::masterKeyName, ours.keys.master.seed());
        // A reference into the fake server's own table, so the signed keys replace what its next
        // answer contains.
        QJsonObject &otherKeys = server.deviceKeys[alice][QStringLiteral("OTHER1")];
        otherKeys = signedBy(otherKeys, alice, ours.keys.selfSigning);
        server.deviceKeys[alice][QStringLiteral("ALICE1")] = signedBy(device->ownDeviceKeys(), alice, ours.keys.selfSigning);

        device->trackUsers({alice});
        QJsonObject answer = server.query(*device->keysQueryBody());
        // The cross-signing keys are put into the answer by hand, which is how a self-signing key
        // with a bad signature gets past any server-side check.
        answer.insert(QStringLiteral("master_keys"), QJsonObject{{alice, ours.master()}});
        answer.insert(QStringLiteral("self_signing_keys"), QJsonObject{{alice, ours.selfSigning()}});
        answer.insert(QStringLiteral("user_signing_keys"), QJsonObject{{alice, ours.userSigning()}});
        device->receiveKeysQueryResponse(answer);

        QVERIFY(!device->isDeviceVerified(alice, QStringLiteral("OTHER1")));
        QVERIFY(!device->isOwnDeviceCrossSigned());
        // Signed by its master, the same key vouches for both.
        ours.selfSigningSignedByMaster = true;
        // Replaces only the self-signing entry. Devices, signatures and master key stay as they
        // were, so the change of verdict can come only from the master's signature.
        answer.insert(QStringLiteral("self_signing_keys"), QJsonObject{{alice, ours.selfSigning()}});
        device->receiveKeysQueryResponse(answer);
        QVERIFY(device->isDeviceVerified(alice, QStringLiteral("OTHER1")));
        QVERIFY(device->isOwnDeviceCrossSigned());
    }

    // Another master key voids what the old one vouched for; the stored
    // keys come back with the store. On the test homeserver.
    void aNewMasterKeyVoidsTheOldTrustAndKeysSurviveARestart()
    {
        SKIP_WITHOUT_HOMESERVER();
        HomeserverKeyServer server;
        const QString us = server.registerUser(QStringLiteral("alice"));
        const QString otherDevice = QStringLiteral("ALICE2");
        const qint64 now = 1000;
        TestDevice device(server, us, QStringLiteral("ALICE1"), now);
        TestDevice other(server, us, otherDevice, now);
        const Identity ours{us};
        device->keepPrivateKey(secret_storage::masterKeyName, ours.keys.master.seed());
        server.publishCrossSigningKeys(us, otherDevice, ours.master(), ours.selfSigning(), ours.userSigning());
        server.uploadSignatures(us, otherDevice, QJsonObject{{us, QJsonObject{{otherDevice, signedBy(other->ownDeviceKeys(), us, ours.keys.selfSigning)}}}});
        // Can be called repeatedly: the query names the user itself instead of relying on
        // keysQueryBody(), so the second call also sees the replaced master key.
        const auto fetch = [&] {
            device->trackUsers({us});
            const QJsonObject query{{QStringLiteral("device_keys"), QJsonObject{{us, QJsonArray()}}}};
            device->receiveKeysQueryResponse(server.query(us, device.deviceId(), query));
        };
        fetch();
        QVERIFY(device->isDeviceVerified(us, otherDevice));

        // There is no fetch between this and the checks, so both the verdict and the seed have to
        // come from the store.
        device.reopen();
        QVERIFY(device->isDeviceVerified(us, otherDevice));
        QCOMPARE(device->privateKey(secret_storage::masterKeyName), ours.keys.master.seed());

        // Only the master key is replaced: the self-signing key it did not sign vouches for nothing.
        const Identity replaced{us};
        // The device still holds the seed of the old master key, but that seed no longer matches
        // the published one and so must not vouch for it.
        server.publishCrossSigningKeys(us, otherDevice, replaced.master(), {}, {});
        fetch();
        QVERIFY(!device->isDeviceVerified(us, otherDevice));
        // The loss of trust has to be stored as well: a restart must not bring the old verdict
        // back.
        device.reopen();
        QVERIFY(!device->isDeviceVerified(us, otherDevice));
    }

    // The seeds of the private keys are nowhere in the store file or its
    // write-ahead log, in any form: only their seals are.
    void privateKeysReachTheStoreOnlySealed()
    {
        SKIP_WITHOUT_HOMESERVER();
        HomeserverKeyServer server;
        const qint64 now = 1000;
        TestDevice device(server, server.registerUser(QStringLiteral("alice")), QStringLiteral("ALICE1"), now);
        const SigningKey key = SigningKey::generate();
        device->keepPrivateKey(secret_storage::selfSigningKeyName, key.seed());
        // Waits for pending writes; otherwise the seed could be missing from the files merely
        // because nothing had been written yet.
        await(device->flush());

        // SQLite may keep recent writes in the -wal file alone, so the database file by itself
        // would not be enough.
        const QByteArray stored = fileBytes(device.storePath()) + fileBytes(device.storePath() + QStringLiteral("-wal"));
        // Guards against an empty pass: if the files could not be read, the search for the seed
        // would find nothing and prove nothing.
        QVERIFY(stored.contains("crypto_private_keys"));
        for (const QByteArray &form : {key.seed(), key.seed().toBase64(), e2ee::unpaddedBase64(key.seed()).toUtf8(),
                                       key.seed().toHex()})
            QVERIFY2(!stored.contains(form), form.constData());

        device.reopen();
        QCOMPARE(device->privateKey(secret_storage::selfSigningKeyName), key.seed());
    }

    // What went to a backup version is not offered for it again, across a
    // restart; another version gets everything.
    void backedUpKeysAreRememberedAcrossARestart()
    {
        SKIP_WITHOUT_HOMESERVER();
        HomeserverKeyServer server;
        const QString us = server.registerUser(QStringLiteral("alice"));
        const qint64 now = 1000;
        TestDevice device(server, us, QStringLiteral("ALICE1"), now);
        // Sending a message makes the device create a room key, the one key the test then expects
        // to be offered for backup.
        device.send(QStringLiteral("!room:localhost"), {us}, QStringLiteral("hello"));
        const QList<e2ee::BackupRoomKey> keys = device->roomKeysToBackUp(QStringLiteral("1"), 100);
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys.first().sessionData.value(QStringLiteral("algorithm")).toString(), e2ee::megolmAlgorithm);
        QVERIFY(keys.first().isVerified);
        device->markBackedUp(QStringLiteral("1"), {keys.first().session});

        device.reopen();
        QVERIFY(device->roomKeysToBackUp(QStringLiteral("1"), 100).isEmpty());
        // The mark belongs to version 1 alone, so version 2 is still offered the same key.
        QCOMPARE(device->roomKeysToBackUp(QStringLiteral("2"), 100).size(), 1);
    }

    // The key is made anew in each run, so a row cannot contain its recovery key; it names a
    // placeholder that the test replaces with the real value.
    void aSecretStorageKeyOpensOnlyWithItsRecoveryKeyOrPassphrase_data()
    {
        QTest::addColumn<bool>("withPassphrase");
        QTest::addColumn<QString>("typed"); // "right key", "right passphrase", or what is typed
        QTest::addColumn<QString>("error");  // empty when it opens

        // Well formed, with correct length and parity, but for a different key: it passes the
        // format checks and fails only against the description.
        const QString otherKey = secrets::RecoveryKey::encode(QByteArray(32, '\x07'));
        QTest::newRow("its recovery key") << false << "right key" << "";
        QTest::newRow("another recovery key") << false << otherKey << "the recovery key does not match the secret storage key";
        QString mistyped = otherKey;
        // Picks 2, or 3 when the key already ends in 2, so the character always changes. Both are
        // valid base58 digits, so the parity check is what fails, not the decoding.
        mistyped[mistyped.size() - 1] = mistyped.back() == QLatin1Char('2') ? QLatin1Char('3') : QLatin1Char('2');
        QTest::newRow("a mistyped recovery key") << false << mistyped
                                                 << "the recovery key is mistyped (its parity does not match)";
        // Without a passphrase in the description the text is taken for a recovery key, and eleven
        // characters are far too short for one.
        QTest::newRow("a passphrase where there is none") << false << "open sesame" << "the recovery key has the wrong length";
        QTest::newRow("its passphrase") << true << "right passphrase" << "";
        QTest::newRow("its recovery key, made from the passphrase") << true << "right key" << "";
        QTest::newRow("another passphrase") << true << "open barley" << "the passphrase does not match the secret storage key";
    }

    void aSecretStorageKeyOpensOnlyWithItsRecoveryKeyOrPassphrase()
    {
        QFETCH(bool, withPassphrase);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        const QString passphrase = QStringLiteral("open sesame");
        const NewSecretStorageKey created =
            SecretStorageKeyDescription::create(withPassphrase ? std::optional<QString>(passphrase) : std::nullopt);
        // Rebuilt from the key id and the description alone, so unlock() cannot lean on the key
        // that create() returned.
        const SecretStorageKeyDescription description(created.key.keyId, created.description);
        QCOMPARE(description.hasPassphrase(), withPassphrase);
        if (typed == QLatin1String("right key"))
            typed = created.recoveryKey;
        else if (typed == QLatin1String("right passphrase"))
            typed = passphrase;
        // Both outcomes are checked: a row with an error fails if unlock() returns, and a row
        // without one fails if it throws, because the message then differs from the empty string.
        try {
            const SecretStorageKey key = description.unlock(typed);
            QVERIFY2(error.isEmpty(), "a wrong key opened the storage");
            QCOMPARE(key.key, created.key.key);
            // A round trip through encryption shows that the unlocked key is usable, beyond having
            // the same bytes.
            const QJsonObject content = withEncryptedSecret({}, secret_storage::backupKeyName, "the secret", key);
            QCOMPARE(decryptSecret(content, secret_storage::backupKeyName, key), QByteArray("the secret"));
        } catch (const MatrixError &failure) {
            QCOMPARE(failure.message(), error);
        }
    }
};

// Runs the tests under a QCoreApplication without a GUI; await() and waitUntil() need its event
// processing.
QTEST_GUILESS_MAIN(CrossSigningTest)
#include "tst_cross_signing.moc"
