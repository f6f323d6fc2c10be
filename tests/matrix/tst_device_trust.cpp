/*
 * Drives encryption setup, recovery, interactive verification, backup and signing on a live
 * homeserver, with several device objects for two users. The slots share m_alice and m_recoveryKey
 * and run in declaration order: the first one creates Alice's keys and stores the recovery key,
 * and the later ones build on that state. Further devices are opened inside the slot that needs
 * them, and each reaches trust by another route. Since devices learn about each other only when
 * their crypto is run, most checks poll with waitUntil and call maintain() or fetchOwnKeys() in
 * the condition.
 */
#include "matrix/e2ee/client_crypto.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/verification/verifications.h"

#include "trust_test_support.h"

#include <QSignalSpy>

using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::trust;

namespace {

// Reads only the list the machine already holds and asks the server for nothing. Callers therefore
// run maintain() in the same polling loop, or the answer would never change.
bool knowsDevice(const CryptoMachine &machine, const QString &userId, const QString &deviceId)
{
    for (const DeviceKeys &keys : machine.devices(userId)) {
        if (keys.deviceId == deviceId)
            return true;
    }
    return false;
}

} // namespace

// Cross-signing, secret storage and the key backup of this client layer on
// a real homeserver: Alice sets her encryption up on one device and a new
// device of hers recovers with the recovery key, another is verified
// interactively and signed; Bob sets up with a passphrase and Alice signs him.
class DeviceTrustTest : public QObject
{
    Q_OBJECT

private:
    TrustDevices m_devices;
    TestUser m_aliceUser;
    TestUser m_bobUser;
    // Stays open through all the slots, as the device that holds the cross-signing keys and
    // answers the others. It is empty until initTestCase has got as far as opening it.
    std::unique_ptr<TrustDevice> m_alice;
    // Written by the first test and needed by the two after it, so neither of those can be run on
    // its own.
    QString m_recoveryKey;

    std::unique_ptr<TrustDevice> device(const QString &name, const TestUser &user) { return m_devices.open(name, user); }

    // The optionals are taken by value because the coroutine's frame has to keep them across
    // suspension. The device is only referenced, so it must outlive the task.
    QCoro::Task<QString> setUp(std::optional<QString> password, std::optional<QString> passphrase, bool replace,
                               TrustDevice &device)
    {
        encryption_setup::SetupOptions options;
        options.passphrase = passphrase;
        options.replaceExisting = replace;
        // An empty password plays a user who dismisses the prompt, and a filled one plays a user
        // who types it. The prompt and the options live in the coroutine frame until the awaited
        // setup ends.
        PasswordPrompt prompt = promptAnswering(password);
        co_return co_await encryption_setup::setUp(device.crypto, prompt, options);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_aliceUser = registerUser(QStringLiteral("alice"));
        m_bobUser = registerUser(QStringLiteral("bob"));
        m_alice = device(QStringLiteral("trust-alice.sqlite"), m_aliceUser);
    }

    void cleanupTestCase()
    {
        // Alice's device goes first, before m_devices is told to forget. The other devices are
        // local to their slots and are already destroyed by now.
        m_alice.reset();
        m_devices.forget();
    }

    // Has to stay the first test: it creates the account's keys with replace set to false, which
    // succeeds only while nothing exists yet.
    void setUpMakesCrossSigningSecretStorageAndBackupOnce()
    {
        m_recoveryKey = await(setUp(m_aliceUser.password, std::nullopt, false, *m_alice));
        QVERIFY(!m_recoveryKey.isEmpty());
        const encryption_setup::EncryptionStatus status = await(encryption_setup::fetchStatus(m_alice->crypto));
        QVERIFY(status.crossSigning && status.secretStorage && status.keyBackup);
        QVERIFY(m_alice->machine().isOwnDeviceCrossSigned());
        QVERIFY(cross_signing::heldKeys(m_alice->machine()));
        // The backup is tested before it is dereferenced, so a missing one fails the check instead
        // of reading an empty optional.
        const std::optional<key_backup::BackupVersion> backup = await(key_backup::fetchCurrent(m_alice->crypto));
        QVERIFY(backup && key_backup::isTrusted(m_alice->machine(), *backup));

        // What exists is replaced only when that is asked for.
        QCOMPARE(failureOf(setUp(m_aliceUser.password, std::nullopt, false, *m_alice)),
                 QStringLiteral("encryption is already set up for this account; replacing it must be asked for"));
        // An unchanged version shows that the refused second setup stopped before it made a new
        // backup.
        QCOMPARE(await(key_backup::fetchCurrent(m_alice->crypto))->version, backup->version);
    }

    // Replacing needs the password: refused or cancelled, nothing changes.
    void aRefusedOrCancelledPasswordChangesNothing()
    {
        const std::optional<CrossSigningKey> master = m_alice->machine().identities().key(m_aliceUser.userId(), masterUsage);
        const std::optional<key_backup::BackupVersion> backup = await(key_backup::fetchCurrent(m_alice->crypto));
        // Both attempts pass replace as true, so it is the password step that stops them and not
        // the refusal tested above.
        QCOMPARE(failureOf(setUp(std::nullopt, std::nullopt, true, *m_alice)), QStringLiteral("cancelled"));
        QCOMPARE(failureOf(setUp(QStringLiteral("not the password"), std::nullopt, true, *m_alice)), QStringLiteral("401 M_FORBIDDEN: Invalid username or password"));

        // Fetches the keys again so that the comparison is with what the server now has, not just
        // with what this machine remembered.
        await(cross_signing::fetchOwnKeys(m_alice->crypto));
        QCOMPARE(m_alice->machine().identities().key(m_aliceUser.userId(), masterUsage)->publicKey, master->publicKey);
        QCOMPARE(await(key_backup::fetchCurrent(m_alice->crypto))->version, backup->version);
        QVERIFY(cross_signing::heldKeys(m_alice->machine()));
        QVERIFY(m_alice->machine().isOwnDeviceCrossSigned());
        // The old recovery key must still open the storage. Had a failed attempt already written
        // new storage, unlock would throw here or use another key.
        QCOMPARE(await(secret_storage::unlock(m_alice->crypto->transport(), m_aliceUser.userId(), m_recoveryKey)).keyId.isEmpty(),
                 false);
    }

    // The new device never received the room key: the backup gives it, and
    // the waiting message is decrypted.
    void aNewDeviceRecoversWithTheRecoveryKey()
    {
        const QString roomId = m_alice->newEncryptedRoom();
        const QString body = QStringLiteral("written before the new device existed");
        // Sent and backed up before the second device is opened, which is why that device can get
        // the room key only from the backup.
        const QString eventId = m_alice->sendBackedUp(roomId, body);

        std::unique_ptr<TrustDevice> second = device(QStringLiteral("trust-alice2.sqlite"), m_aliceUser);
        QVERIFY(waitUntil([&] { return second->client->room(roomId) != nullptr; }, 30000));
        // Encoding 32 real bytes gives a well-formed recovery key, so the failure comes from the
        // comparison with the storage key and not from parsing.
        const QString wrongKey = secrets::RecoveryKey::encode(QByteArray(32, '\x01'));
        QCOMPARE(failureOf(encryption_setup::recover(second->crypto, wrongKey)),
                 QStringLiteral("the recovery key does not match the secret storage key"));
        QVERIFY(!cross_signing::heldKeys(second->machine()));

        // The bound is a minimum because the backup may hold keys besides the one for this room.
        QVERIFY(await(encryption_setup::recover(second->crypto, m_recoveryKey)) >= 1);
        QVERIFY(second->machine().isOwnDeviceCrossSigned());
        QVERIFY(second->reads(roomId, eventId, body));

        // The first device now trusts the second through the signatures.
        await(cross_signing::fetchOwnKeys(m_alice->crypto));
        QVERIFY(m_alice->machine().isDeviceVerified(m_aliceUser.userId(), second->client->deviceId()));
    }

    // A device verified interactively by the device holding the
    // self-signing key is signed with it; the new device then counts
    // itself as cross-signed through the device it verified.
    void anOwnDeviceVerifiedInteractivelyIsSigned()
    {
        using verification::VerificationFlow;
        using State = VerificationFlow::State;
        std::unique_ptr<TrustDevice> third = device(QStringLiteral("trust-alice3.sqlite"), m_aliceUser);
        const QString userId = m_aliceUser.userId();
        const QString firstId = m_alice->client->deviceId();
        const QString thirdId = third->client->deviceId();
        // Each device knows the other's keys first.
        QVERIFY(waitUntil([&] {
            await(m_alice->crypto->maintain());
            await(third->crypto->maintain());
            return knowsDevice(m_alice->machine(), userId, thirdId) && knowsDevice(third->machine(), userId, firstId);
        }, 30000));
        QVERIFY(!m_alice->machine().isDeviceVerified(userId, thirdId));
        QVERIFY(!third->machine().isOwnDeviceCrossSigned());

        // The spy is connected before the request is made, so a request that arrives early is
        // still recorded.
        QSignalSpy requests(&m_alice->crypto->verifications(), &verification::Verifications::requestReceived);
        VerificationFlow *asking = third->crypto->verifications().requestOwnDevices({firstId});
        // QSignalSpy::wait() succeeds only on a new emission. The isEmpty() test covers a signal
        // that came before the wait began.
        QVERIFY(!requests.isEmpty() || requests.wait(30000));
        auto *answering = requests.first().first().value<VerificationFlow *>();
        answering->accept();
        // The emoji can be compared only once both sides have reached Comparing, so neither is
        // read before then.
        QVERIFY(waitUntil([&] { return asking->state() == State::Comparing && answering->state() == State::Comparing; },
                          30000));
        QCOMPARE(asking->emoji(), answering->emoji());
        // Each side confirms for itself, and the flow is expected to be Done on both only after
        // the two confirmations.
        asking->confirm();
        answering->confirm();
        QVERIFY(waitUntil([&] { return asking->state() == State::Done && answering->state() == State::Done; }, 30000));

        // The first device signs in its own time after the flow is done, so the third one fetches
        // the keys again on every round until the signature shows.
        QVERIFY(waitUntil([&] {
            await(cross_signing::fetchOwnKeys(third->crypto));
            return third->machine().isOwnDeviceCrossSigned();
        }, 30000));

        // Verified, it asked the first device for the secrets it lacked.
        QVERIFY(waitUntil([&] {
            return cross_signing::heldKeys(third->machine())
                && third->machine().privateKey(secret_storage::backupKeyName);
        }, 30000));
    }

    // A device that trusts the backup through a verified own device's
    // signature backs its room keys up without the backup's key; an own
    // device that is not verified is refused the secrets it asks for.
    void aDeviceTrustingTheBackupUploadsWithoutItsKey()
    {
        std::unique_ptr<TrustDevice> fourth = device(QStringLiteral("trust-alice4.sqlite"), m_aliceUser);
        const QString userId = m_aliceUser.userId();
        const QString firstId = m_alice->client->deviceId();
        QVERIFY(waitUntil([&] {
            await(fourth->crypto->maintain());
            await(m_alice->crypto->maintain());
            return knowsDevice(fourth->machine(), userId, firstId)
                && knowsDevice(m_alice->machine(), userId, fourth->client->deviceId());
        }, 30000));
        // Asked while Alice's machine does not count this device as verified. The trust set on the
        // next line is one-sided: the fourth device trusts the first, not the other way round.
        await(fourth->crypto->requestSecrets());
        fourth->machine().setDeviceVerified(userId, firstId, true);
        // Follows the trust change because the backup is accepted through the first device's
        // signature, which counts only once that device is verified here.
        fourth->crypto->lookUpBackupSoon();

        const QString roomId = fourth->newEncryptedRoom();
        const std::optional<key_backup::BackupVersion> backup = await(key_backup::fetchCurrent(fourth->crypto));
        QVERIFY(backup);
        // Alice's earlier keys are in the same backup, so the test looks for growth over this
        // count and not for a fixed number.
        const int before = fourth->backedUpKeys(backup->version);
        await(fourth->client->room(roomId)->sender().sendText(QStringLiteral("backed up without the key")));
        QVERIFY(waitUntil([&] {
            await(fourth->crypto->maintain());
            return fourth->backedUpKeys(backup->version) > before;
        }, 60000));
        // Gives Alice's device another pass over the pending request before the missing secrets
        // are checked.
        await(m_alice->crypto->maintain());
        QVERIFY(!fourth->machine().privateKey(secret_storage::backupKeyName));
        QVERIFY(!fourth->machine().privateKey(secret_storage::masterKeyName));
    }

    // Bob's storage is made from a passphrase, and recover() takes that passphrase in the same
    // argument that carried the recovery key for Alice.
    void aPassphraseOpensStorageAndAVerifiedUserIsSigned()
    {
        std::unique_ptr<TrustDevice> bob = device(QStringLiteral("trust-bob.sqlite"), m_bobUser);
        const QString passphrase = QStringLiteral("correct horse battery staple");
        await(setUp(m_bobUser.password, passphrase, false, *bob));
        std::unique_ptr<TrustDevice> otherBob = device(QStringLiteral("trust-bob2.sqlite"), m_bobUser);
        await(encryption_setup::recover(otherBob->crypto, passphrase));
        QVERIFY(otherBob->machine().isOwnDeviceCrossSigned());

        // Bob has to be tracked before maintain() runs, so that this pass brings his keys to
        // Alice's machine. signUser() needs his master key.
        m_alice->machine().trackUsers({m_bobUser.userId()});
        await(m_alice->crypto->maintain());
        // These two checks set the baseline. Without them the later ones could pass on trust that
        // was there before the signing.
        QVERIFY(!m_alice->machine().isDeviceVerified(m_bobUser.userId(), bob->client->deviceId()));
        QVERIFY(!m_alice->client->isUserVerified(m_bobUser.userId()));
        await(cross_signing::signUser(m_alice->crypto, m_bobUser.userId()));
        QVERIFY(m_alice->machine().isMasterKeyTrusted(m_bobUser.userId()));
        QVERIFY(m_alice->client->isUserVerified(m_bobUser.userId()));
        // Neither of Bob's devices was verified one by one. Alice's signature is on his master
        // key, and both devices are trusted through his own cross-signing.
        QVERIFY(m_alice->machine().isDeviceVerified(m_bobUser.userId(), bob->client->deviceId()));
        QVERIFY(m_alice->machine().isDeviceVerified(m_bobUser.userId(), otherBob->client->deviceId()));
    }
};

QTEST_GUILESS_MAIN(DeviceTrustTest)
#include "tst_device_trust.moc"
