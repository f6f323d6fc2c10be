#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/trust/secret_storage_key.h"
#include "matrix/trust/signing_key.h"

#include "e2ee_test_support.h"

#include <QFile>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::trust;

namespace {

const QString alice = QStringLiteral("@alice:localhost");
const QString bob = QStringLiteral("@bob:localhost");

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
    cross_signing::Keys keys = cross_signing::Keys::generate();
    bool selfSigningSignedByMaster = true;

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

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Cross-signing, secret storage keys and the private keys a device keeps,
// without a server: the signature chains that decide trust, the checks of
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
        QVERIFY_THROWS_EXCEPTION(MatrixError, SigningKey::fromSeed(QByteArray(31, 'x')));
    }

    void trustFollowsTheSignatureChain_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("masterHeld");
        QTest::addColumn<bool>("masterSignedByThisDevice");
        QTest::addColumn<bool>("selfSigningSignedByMaster");
        QTest::addColumn<bool>("deviceSigned");
        QTest::addColumn<bool>("otherMasterSignedByUs");
        QTest::addColumn<bool>("verified");

        QTest::newRow("own device, master key held") << alice << true << false << true << true << false << true;
        QTest::newRow("own device, master signed by this device") << alice << false << true << true << true << false << true;
        QTest::newRow("own device, master not vouched for") << alice << false << false << true << true << false << false;
        QTest::newRow("own device not signed") << alice << true << false << true << false << false << false;
        QTest::newRow("self-signing key not signed by its master") << alice << true << false << false << true << false << false;
        QTest::newRow("other user signed by our user-signing key") << bob << true << false << true << true << true << true;
        QTest::newRow("other user not signed by us") << bob << true << false << true << true << false << false;
        QTest::newRow("other user signed, our master not vouched for") << bob << false << false << true << true << true << false;
        QTest::newRow("other user's device not signed") << bob << true << false << true << false << true << false;
    }

    void trustFollowsTheSignatureChain()
    {
        QFETCH(QString, owner);
        QFETCH(bool, masterHeld);
        QFETCH(bool, masterSignedByThisDevice);
        QFETCH(bool, selfSigningSignedByMaster);
        QFETCH(bool, deviceSigned);
        QFETCH(bool, otherMasterSignedByUs);
        QFETCH(bool, verified);

        FakeKeyServer server;
        const qint64 now = 1000;
        TestDevice device(server, alice, QStringLiteral("ALICE1"), now);
        TestDevice other(server, owner, QStringLiteral("OTHER1"), now);
        Identity ours{alice};
        Identity theirs{bob};
        Identity &ownerIdentity = owner == alice ? ours : theirs;
        ownerIdentity.selfSigningSignedByMaster = selfSigningSignedByMaster;
        if (masterHeld)
            device->keepPrivateKey(secret_storage::masterKeyName, ours.keys.master.seed());

        QJsonObject otherKeys = server.deviceKeys[owner][QStringLiteral("OTHER1")];
        if (deviceSigned)
            otherKeys = signedBy(otherKeys, owner, ownerIdentity.keys.selfSigning);
        server.deviceKeys[owner][QStringLiteral("OTHER1")] = otherKeys;
        const QJsonObject ourMaster = masterSignedByThisDevice ? device->signWithDevice(ours.master()) : ours.master();
        QJsonObject masters{{alice, ourMaster}};
        QJsonObject selfSigning{{alice, ours.selfSigning()}};
        if (owner == bob) {
            masters.insert(bob, otherMasterSignedByUs ? signedBy(theirs.master(), alice, ours.keys.userSigning)
                                                      : theirs.master());
            selfSigning.insert(bob, theirs.selfSigning());
        }
        device->trackUsers({alice, bob});
        QJsonObject answer = server.query(*device->keysQueryBody());
        answer.insert(QStringLiteral("master_keys"), masters);
        answer.insert(QStringLiteral("self_signing_keys"), selfSigning);
        answer.insert(QStringLiteral("user_signing_keys"), QJsonObject{{alice, ours.userSigning()}});
        device->receiveKeysQueryResponse(answer);

        QCOMPARE(device->isDeviceVerified(owner, QStringLiteral("OTHER1")), verified);
        // The same chain vouches for this device when its keys are signed.
        if (owner == alice) {
            QJsonObject ownAnswer = answer;
            QJsonObject ownDevices = answer.value(QStringLiteral("device_keys")).toObject();
            QJsonObject aliceDevices = ownDevices.value(alice).toObject();
            const QJsonObject ownKeys = device->ownDeviceKeys();
            aliceDevices.insert(QStringLiteral("ALICE1"), deviceSigned ? signedBy(ownKeys, alice, ours.keys.selfSigning) : ownKeys);
            ownDevices.insert(alice, aliceDevices);
            ownAnswer.insert(QStringLiteral("device_keys"), ownDevices);
            device->receiveKeysQueryResponse(ownAnswer);
            QCOMPARE(device->isOwnDeviceCrossSigned(), verified);
        }
    }

    // Another master key voids what the old one vouched for; the stored
    // keys come back with the store.
    void aNewMasterKeyVoidsTheOldTrustAndKeysSurviveARestart()
    {
        FakeKeyServer server;
        const qint64 now = 1000;
        TestDevice device(server, alice, QStringLiteral("ALICE1"), now);
        TestDevice other(server, alice, QStringLiteral("ALICE2"), now);
        Identity ours{alice};
        device->keepPrivateKey(secret_storage::masterKeyName, ours.keys.master.seed());
        server.deviceKeys[alice][QStringLiteral("ALICE2")] =
            signedBy(server.deviceKeys[alice][QStringLiteral("ALICE2")], alice, ours.keys.selfSigning);
        const auto answerWith = [&](const Identity &identity) {
            QJsonObject answer = server.query(QJsonObject{{QStringLiteral("device_keys"), QJsonObject{{alice, QJsonArray()}}}});
            answer.insert(QStringLiteral("master_keys"), QJsonObject{{alice, identity.master()}});
            answer.insert(QStringLiteral("self_signing_keys"), QJsonObject{{alice, identity.selfSigning()}});
            return answer;
        };
        device->receiveKeysQueryResponse(answerWith(ours));
        QVERIFY(device->isDeviceVerified(alice, QStringLiteral("ALICE2")));

        device.reopen();
        QVERIFY(device->isDeviceVerified(alice, QStringLiteral("ALICE2")));
        QCOMPARE(device->privateKey(secret_storage::masterKeyName), ours.keys.master.seed());

        const Identity replaced{alice};
        QJsonObject answer = answerWith(replaced);
        answer.remove(QStringLiteral("self_signing_keys"));
        device->receiveKeysQueryResponse(answer);
        QVERIFY(!device->isDeviceVerified(alice, QStringLiteral("ALICE2")));
        device.reopen();
        QVERIFY(!device->isDeviceVerified(alice, QStringLiteral("ALICE2")));
    }

    // The seeds of the private keys are nowhere in the store file or its
    // write-ahead log, in any form: only their seals are.
    void privateKeysReachTheStoreOnlySealed()
    {
        FakeKeyServer server;
        const qint64 now = 1000;
        TestDevice device(server, alice, QStringLiteral("ALICE1"), now);
        const SigningKey key = SigningKey::generate();
        device->keepPrivateKey(secret_storage::selfSigningKeyName, key.seed());
        await(device->flush());

        const QByteArray stored = fileBytes(device.storePath()) + fileBytes(device.storePath() + QStringLiteral("-wal"));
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
        FakeKeyServer server;
        const qint64 now = 1000;
        TestDevice device(server, alice, QStringLiteral("ALICE1"), now);
        device.send(QStringLiteral("!room:localhost"), {alice}, QStringLiteral("hello"));
        const QList<e2ee::BackupRoomKey> keys = device->roomKeysToBackUp(QStringLiteral("1"), 100);
        QCOMPARE(keys.size(), 1);
        QCOMPARE(keys.first().sessionData.value(QStringLiteral("algorithm")).toString(), e2ee::megolmAlgorithm);
        QVERIFY(keys.first().isVerified);
        device->markBackedUp(QStringLiteral("1"), {keys.first().session});

        device.reopen();
        QVERIFY(device->roomKeysToBackUp(QStringLiteral("1"), 100).isEmpty());
        QCOMPARE(device->roomKeysToBackUp(QStringLiteral("2"), 100).size(), 1);
    }

    void aSecretStorageKeyOpensOnlyWithItsRecoveryKeyOrPassphrase_data()
    {
        QTest::addColumn<bool>("withPassphrase");
        QTest::addColumn<QString>("typed"); // "right key", "right passphrase", or what is typed
        QTest::addColumn<QString>("error");  // empty when it opens

        const QString otherKey = secrets::RecoveryKey::encode(QByteArray(32, '\x07'));
        QTest::newRow("its recovery key") << false << "right key" << "";
        QTest::newRow("another recovery key") << false << otherKey << "the recovery key does not match the secret storage key";
        QString mistyped = otherKey;
        mistyped[mistyped.size() - 1] = mistyped.back() == QLatin1Char('2') ? QLatin1Char('3') : QLatin1Char('2');
        QTest::newRow("a mistyped recovery key") << false << mistyped
                                                 << "the recovery key is mistyped (its parity does not match)";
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
        const SecretStorageKeyDescription description(created.key.keyId, created.description);
        QCOMPARE(description.hasPassphrase(), withPassphrase);
        if (typed == QLatin1String("right key"))
            typed = created.recoveryKey;
        else if (typed == QLatin1String("right passphrase"))
            typed = passphrase;
        try {
            const SecretStorageKey key = description.unlock(typed);
            QVERIFY2(error.isEmpty(), "a wrong key opened the storage");
            QCOMPARE(key.key, created.key.key);
            const QJsonObject content = withEncryptedSecret({}, secret_storage::backupKeyName, "the secret", key);
            QCOMPARE(decryptSecret(content, secret_storage::backupKeyName, key), QByteArray("the secret"));
        } catch (const MatrixError &failure) {
            QCOMPARE(failure.message(), error);
        }
    }
};

QTEST_GUILESS_MAIN(CrossSigningTest)
#include "tst_cross_signing.moc"
