/*
 * Checks that our Matrix layer and the reference client can use each other's encryption setup on
 * accounts registered for each test. In the storage tests one side sets up, and the other device
 * is opened later and recovers with a key or passphrase; where a message is read, it was sent
 * before that device existed, so its key has to come from the backup. The verification tests
 * instead walk both sides through one flow: request, accept, compare, confirm, done. State on the
 * other side arrives over the network, so most checks poll with a timeout. The tests share only
 * m_devices, from which our devices are opened.
 */
#include "interop/reference_client.h"
#include "interop/sas_names.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/trust_test_support.h"
#include "matrix/verification/verifications.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ostrel::interop::test;
using namespace ostrel::matrix;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::trust;
using namespace ostrel::matrix::verification;
using State = VerificationFlow::State;

namespace {

// Used in both directions: the reference sets up with it and we unlock, and we set up with it
// while the reference opens the storage by recovery key.
const QString passphrase = QStringLiteral("a passphrase both clients derive alike");

// Each call logs in anew, which creates a new device on the account. Where it is called in a test
// therefore decides what that device could have received directly.
std::unique_ptr<ReferenceClient> loggedInReference(const TestUser &user, const QString &name)
{
    auto client = std::make_unique<ReferenceClient>(name);
    run(*client, QStringLiteral("login"),
        {{QStringLiteral("homeserver"), testHomeserver().toString()},
         {QStringLiteral("user"), user.localpart},
         {QStringLiteral("password"), user.password}});
    return client;
}

// Asks once and does not wait; a reply without the field counts as false. Callers that depend on a
// signature still on its way wrap it in waitUntil.
bool crossSigningVerified(ReferenceClient &reference, const QString &userId, const QString &deviceId)
{
    return run(reference, QStringLiteral("deviceVerification"),
               {{QStringLiteral("userId"), userId}, {QStringLiteral("deviceId"), deviceId}})
        .value(QStringLiteral("crossSigningVerified"))
        .toBool();
}

} // namespace

// Cross-signing, secret storage and the key backup between our Matrix layer
// and the reference client, both ways: each opens the other's secret storage
// (with the recovery key, or the passphrase), takes its cross-signing keys,
// restores its backup to read a message it never got the key of, and
// counts the other's device as cross-signed; and verifying each other's
// users interactively cross-signs both.
class InteropTrustTest : public QObject
{
    Q_OBJECT

private:
    // Opens the devices of all tests here, so that one forget() at the end of the run covers them,
    // including those of a test that returned early on a failed check.
    TrustDevices m_devices;

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
    }

    void cleanupTestCase() { m_devices.forget(); }

    void weOpenItsStorageWithTheRecoveryKeyAndRestoreItsBackup()
    {
        const TestUser alice = registerUser(QStringLiteral("alice"));
        std::unique_ptr<ReferenceClient> reference = loggedInReference(alice, QStringLiteral("alice-reference"));
        // The recovery key appears in this reply and is kept for the recover call below, the step
        // that needs it.
        const QString recoveryKey = run(*reference, QStringLiteral("setUpSecurity"),
                                        {{QStringLiteral("password"), alice.password}})
                                        .value(QStringLiteral("recoveryKey"))
                                        .toString();
        const QString roomId = run(*reference, QStringLiteral("createRoom")).value(QStringLiteral("roomId")).toString();
        const QString body = QStringLiteral("sent before our device existed");
        // Our device does not exist yet, so the sender cannot share the room key with it. That
        // leaves the backup as the way to read this message.
        const QString eventId = run(*reference, QStringLiteral("sendText"),
                                    {{QStringLiteral("roomId"), roomId}, {QStringLiteral("body"), body}})
                                    .value(QStringLiteral("eventId"))
                                    .toString();

        std::unique_ptr<TrustDevice> ours = m_devices.open(QStringLiteral("interop-trust-alice.sqlite"), alice);
        // Fetched before recovering, because the version is needed to count the uploaded keys and
        // the same object is judged for trust afterwards.
        const std::optional<key_backup::BackupVersion> backup = await(key_backup::fetchCurrent(ours->crypto));
        QVERIFY(backup);
        // The reference uploads the room key some time after sending. Recovering earlier could
        // find an empty backup, and the check for at least one restored key would fail.
        QVERIFY(waitUntil([&] { return ours->backedUpKeys(backup->version) >= 1; }, 60000));

        // Thirty-two bytes of 0x02 put through the real encoder give a well-formed recovery key,
        // so the refusal comes from comparing it with the storage key and not from parsing it.
        const QString wrongKey = secrets::RecoveryKey::encode(QByteArray(32, '\x02'));
        // The wrong key is tried first, on a device that holds nothing yet; the correct key must
        // still work after the failed attempt.
        QCOMPARE(failureOf(encryption_setup::recover(ours->crypto, wrongKey)),
                 QStringLiteral("the recovery key does not match the secret storage key"));
        // The result is the number of room keys restored; at least one is expected, since one was
        // seen in the backup above.
        QVERIFY(await(encryption_setup::recover(ours->crypto, recoveryKey)) >= 1);
        QVERIFY(ours->reads(roomId, eventId, body));

        // Its cross-signing, read by us, vouches for our device; and it
        // accepts the signature we made on our device with its keys.
        QVERIFY(ours->machine().isOwnDeviceCrossSigned());
        // Judges the backup that was fetched before recovery: the trust comes from the keys we
        // hold now, not from a newer copy of the backup.
        QVERIFY(key_backup::isTrusted(ours->machine(), *backup));
        // The signature on our device reaches the reference through the server, so the answer may
        // be false at first and is asked for again for up to 30 seconds.
        QVERIFY(waitUntil([&] { return crossSigningVerified(*reference, alice.userId(), ours->client->deviceId()); },
                          30000));
    }

    // The same recovery as above with a typed passphrase in place of the key. No message is sent,
    // so only the cross-signing result is checked and not a count of restored keys.
    void weOpenItsStorageWithThePassphrase()
    {
        const TestUser carol = registerUser(QStringLiteral("carol"));
        std::unique_ptr<ReferenceClient> reference = loggedInReference(carol, QStringLiteral("carol-reference"));
        run(*reference, QStringLiteral("setUpSecurity"),
            {{QStringLiteral("password"), carol.password}, {QStringLiteral("passphrase"), passphrase}});

        std::unique_ptr<TrustDevice> ours = m_devices.open(QStringLiteral("interop-trust-carol.sqlite"), carol);
        // Text that is not a recovery key is treated as a passphrase: the error here speaks of the
        // passphrase, while the well-formed wrong key in the test above was refused as a recovery
        // key.
        QCOMPARE(failureOf(encryption_setup::recover(ours->crypto, QStringLiteral("another passphrase"))),
                 QStringLiteral("the passphrase does not match the secret storage key"));
        await(encryption_setup::recover(ours->crypto, passphrase));
        QVERIFY(ours->machine().isOwnDeviceCrossSigned());
    }

    // The mirror image of the first test: we set up, send and back up, and the reference device
    // logs in afterwards and has to recover everything.
    void itOpensOurStorageAndRestoresOurBackup()
    {
        const TestUser dave = registerUser(QStringLiteral("dave"));
        std::unique_ptr<TrustDevice> ours = m_devices.open(QStringLiteral("interop-trust-dave.sqlite"), dave);
        // Setting a passphrase does not replace the recovery key: setUp still returns one, and
        // that is what the reference opens the storage with.
        encryption_setup::SetupOptions options;
        options.passphrase = passphrase;
        // Uploading cross-signing keys can make the server ask for the password again; this prompt
        // answers with the account's own.
        const PasswordPrompt prompt = promptAnswering(dave.password);
        const QString recoveryKey = await(encryption_setup::setUp(ours->crypto, prompt, options));

        const QString roomId = ours->newEncryptedRoom();
        const QString body = QStringLiteral("sent before the reference device existed");
        // The message and its backed-up key must be in place before the reference logs in below,
        // or its device could be given the room key directly and the restore would prove nothing.
        const QString eventId = ours->sendBackedUp(roomId, body);

        std::unique_ptr<ReferenceClient> reference = loggedInReference(dave, QStringLiteral("dave-reference"));
        const QJsonObject status = run(*reference, QStringLiteral("openSecretStorage"),
                                       {{QStringLiteral("recoveryKey"), recoveryKey}});
        // The whole status is printed on failure, since "ready" alone would not tell which part of
        // the setup is lacking.
        QVERIFY2(status.value(QStringLiteral("ready")).toBool(), QJsonDocument(status).toJson().constData());
        // Opening the storage comes first because the key that decrypts the backup is kept there.
        const QJsonObject restored = run(*reference, QStringLiteral("restoreBackup"));
        QVERIFY(restored.value(QStringLiteral("imported")).toInt() >= 1);
        // The body is passed along with the event id, so the wait is for the readable message and
        // not merely for the event to arrive.
        run(*reference, QStringLiteral("waitForMessage"),
            {{QStringLiteral("roomId"), roomId}, {QStringLiteral("eventId"), eventId}, {QStringLiteral("body"), body}});
        // Asked once without polling: setUp finished before the reference logged in, so no later
        // signature has to be waited for.
        QVERIFY(crossSigningVerified(*reference, dave.userId(), ours->client->deviceId()));
    }

    // Verifying our device and the reference's, of one user, by emoji shares
    // the secrets both ways: the side that set encryption up gives its
    // cross-signing keys and the backup key to the other, which then reads
    // from the backup a message it never got the key of.
    void verifiedOwnDevicesShareTheSecrets_data()
    {
        QTest::addColumn<bool>("weSetUp");
        QTest::newRow("we set up") << true;
        QTest::newRow("the reference set up") << false;
    }
    void verifiedOwnDevicesShareTheSecrets()
    {
        QFETCH(bool, weSetUp);
        const TestUser gina = registerUser(QStringLiteral("gina"));
        const QString body = QStringLiteral("sent before the other device existed");
        // Declared ahead of the branches because both fill them in a different order, while the
        // verification and the final reading are shared.
        QString roomId;
        QString eventId;
        std::unique_ptr<TrustDevice> ours;
        std::unique_ptr<ReferenceClient> reference;
        // In both branches the side that sets up also sends the message, and the other device is
        // opened last. Moving that login up would let the room key reach it without the backup.
        if (weSetUp) {
            // Named after the registered localpart and not by a fixed string as in the tests
            // above, because this function runs once for each data row.
            ours = m_devices.open(gina.localpart + QStringLiteral(".sqlite"), gina);
            const PasswordPrompt prompt = promptAnswering(gina.password);
            await(encryption_setup::setUp(ours->crypto, prompt, {}));
            roomId = ours->newEncryptedRoom();
            eventId = ours->sendBackedUp(roomId, body);
            reference = loggedInReference(gina, QStringLiteral("gina-reference"));
        } else {
            reference = loggedInReference(gina, QStringLiteral("gina-reference"));
            run(*reference, QStringLiteral("setUpSecurity"), {{QStringLiteral("password"), gina.password}});
            roomId = run(*reference, QStringLiteral("createRoom")).value(QStringLiteral("roomId")).toString();
            eventId = run(*reference, QStringLiteral("sendText"),
                          {{QStringLiteral("roomId"), roomId}, {QStringLiteral("body"), body}})
                          .value(QStringLiteral("eventId"))
                          .toString();
            ours = m_devices.open(gina.localpart + QStringLiteral(".sqlite"), gina);
        }
        // Each side knows the other's device first.
        run(*reference, QStringLiteral("devices"), {{QStringLiteral("userId"), gina.userId()}});
        // The account's device list contains our own device as well, so it is passed over. An
        // empty string means that the other device is not known yet, which the wait below relies
        // on.
        const auto otherDevice = [&] {
            for (const e2ee::DeviceKeys &keys : ours->machine().devices(gina.userId())) {
                if (keys.deviceId != ours->client->deviceId())
                    return keys.deviceId;
            }
            return QString();
        };
        // Each try runs maintain() before looking at the list again; looking alone would not drive
        // the crypto work forward.
        QVERIFY(waitUntil([&] {
            await(ours->crypto->maintain());
            return !otherDevice().isEmpty();
        }, 30000));
        // The request is addressed to the one device just found, which is why the wait above has
        // to come first.
        VerificationFlow *flow = ours->crypto->verifications().requestOwnDevices({otherDevice()});
        const QString flowId =
            run(*reference, QStringLiteral("waitForVerificationRequest")).value(QStringLiteral("flowId")).toString();
        // Both sides must be in the same flow, as the id is what ties each later command to the
        // reference to `flow` on our side.
        QCOMPARE(flowId, flow->flowId());
        run(*reference, QStringLiteral("acceptVerification"), {{QStringLiteral("flowId"), flowId}});
        // Confirming makes sense only once the emoji can be compared, and the steps leading there
        // are exchanged as messages after the acceptance.
        QVERIFY(waitUntil([&] { return flow->state() == State::Comparing; }, 30000));
        // Lets the reference reach its own comparison before it is told to confirm. The emoji
        // themselves are compared in the test with two users below.
        run(*reference, QStringLiteral("sasShown"), {{QStringLiteral("flowId"), flowId}});
        // Each side confirms for itself; the flow is done only after both have, so neither of the
        // two confirmations can be left out.
        flow->confirm();
        run(*reference, QStringLiteral("confirmSas"), {{QStringLiteral("flowId"), flowId}});
        QVERIFY(waitUntil([&] { return flow->state() == State::Done; }, 30000));

        if (weSetUp) {
            // The secrets are sent after the flow is done, one by one, so the wait ends only when
            // the three private keys are all cached.
            QVERIFY(waitUntil([&] {
                const QJsonObject cached = run(*reference, QStringLiteral("crossSigningStatus"))
                                               .value(QStringLiteral("privateKeysCachedLocally"))
                                               .toObject();
                return cached.value(QStringLiteral("masterKey")).toBool()
                    && cached.value(QStringLiteral("selfSigningKey")).toBool()
                    && cached.value(QStringLiteral("userSigningKey")).toBool();
            }, 30000));
            // The backup's key comes as a secret of its own, after the
            // cross-signing keys: until it has, a restore finds no key.
            QVERIFY(waitUntil([&] {
                try {
                    // Both a thrown error and a restore of zero keys mean "not yet" and lead to
                    // another try; letting the error out would end the test on the first early
                    // attempt.
                    return run(*reference, QStringLiteral("restoreBackup")).value(QStringLiteral("imported")).toInt() >= 1;
                } catch (const ReferenceClientError &) {
                    return false;
                }
            }, 30000));
            run(*reference, QStringLiteral("waitForMessage"),
                {{QStringLiteral("roomId"), roomId}, {QStringLiteral("eventId"), eventId}, {QStringLiteral("body"), body}});
        } else {
            // Waits for both kinds of secret: the cross-signing keys and the backup key. With the
            // first alone, the message below could not be fetched from the backup.
            QVERIFY(waitUntil([&] {
                return cross_signing::heldKeys(ours->machine())
                    && ours->machine().privateKey(secret_storage::backupKeyName);
            }, 30000));
            QVERIFY(ours->reads(roomId, eventId, body));
        }
    }

    // Verification of another user in a direct room between the two, asked
    // by either side: after the emoji match, each side signs the other's
    // master key, and then counts the other's devices as cross-signed.
    void verifyingInADirectRoomCrossSignsBothUsers_data()
    {
        QTest::addColumn<bool>("weAsk");
        QTest::newRow("we ask") << true;
        QTest::newRow("the reference asks") << false;
    }
    void verifyingInADirectRoomCrossSignsBothUsers()
    {
        QFETCH(bool, weAsk);
        const TestUser erin = registerUser(QStringLiteral("erin"));
        const TestUser frank = registerUser(QStringLiteral("frank"));
        // One device is opened per row, and the localpart keeps the file names apart.
        std::unique_ptr<TrustDevice> device = m_devices.open(erin.localpart + QStringLiteral(".sqlite"), erin);
        TrustDevice &ours = *device;
        const PasswordPrompt prompt = promptAnswering(erin.password);
        await(encryption_setup::setUp(ours.crypto, prompt, {}));

        // Logs in here instead of through loggedInReference because the device id in the login
        // reply is needed for the checks on Frank's device.
        ReferenceClient reference(QStringLiteral("frank"));
        const QString referenceDevice = run(reference, QStringLiteral("login"),
                                            {{QStringLiteral("homeserver"), testHomeserver().toString()},
                                             {QStringLiteral("user"), frank.localpart},
                                             {QStringLiteral("password"), frank.password}})
                                            .value(QStringLiteral("deviceId"))
                                            .toString();
        // Both users need cross-signing before the flow starts: the wait below needs Frank's
        // master key to exist, and each side ends by signing the other's.
        run(reference, QStringLiteral("setUpSecurity"), {{QStringLiteral("password"), frank.password}});

        const QString roomId = await(ours.client->startDirectChat(frank.userId(), true));
        // The verification messages between two users travel through this room, so the reference
        // has to be in it before either side asks.
        run(reference, QStringLiteral("join"), {{QStringLiteral("roomId"), roomId}});
        // Each side knows the other's devices and master key first.
        ours.machine().trackUsers({frank.userId()});
        // Devices and master key are waited for together, since a flow begun with only one of them
        // known could not lead to a signature on the master key.
        QVERIFY(waitUntil([&] {
            await(ours.crypto->maintain());
            return ours.machine().identities().key(frank.userId(), masterUsage).has_value()
                && !ours.machine().devices(frank.userId()).isEmpty();
        }, 30000));
        run(reference, QStringLiteral("devices"), {{QStringLiteral("userId"), erin.userId()}});
        // The starting point for the same check at the end: the device is unverified now, so its
        // later verification comes from this flow.
        QVERIFY(!ours.machine().isDeviceVerified(frank.userId(), referenceDevice));

        VerificationFlow *flow = nullptr;
        QString flowId;
        // The branches differ in who does what next. When we ask, the reference accepts and the
        // test starts no comparison itself; when the reference asks, we accept and it is told to
        // start the emoji comparison.
        if (weAsk) {
            flow = await(ours.crypto->verifications().requestUser(roomId, frank.userId()));
            flowId = run(reference, QStringLiteral("waitForVerificationRequest")).value(QStringLiteral("flowId")).toString();
            run(reference, QStringLiteral("acceptVerification"), {{QStringLiteral("flowId"), flowId}});
        } else {
            // The spy has to exist before the request is made, because the signal may already be
            // emitted while the command below is still being awaited.
            QSignalSpy requests(&ours.crypto->verifications(), &Verifications::requestReceived);
            flowId = run(reference, QStringLiteral("requestUserVerification"),
                         {{QStringLiteral("userId"), erin.userId()}, {QStringLiteral("roomId"), roomId}})
                         .value(QStringLiteral("flowId"))
                         .toString();
            // QSignalSpy::wait() waits for a further emission, so a request that has already
            // arrived must be checked for first, or the wait would run out after 30 seconds.
            QVERIFY(!requests.isEmpty() || requests.wait(30000));
            // The first argument of the first emission is the flow, which from here on is handled
            // as in the other branch.
            flow = requests.first().first().value<VerificationFlow *>();
            flow->accept();
            run(reference, QStringLiteral("startSas"), {{QStringLiteral("flowId"), flowId}});
        }
        QCOMPARE(flowId, flow->flowId());
        QVERIFY(waitUntil([&] { return flow->state() == State::Comparing; }, 30000));
        const QJsonObject shown = run(reference, QStringLiteral("sasShown"), {{QStringLiteral("flowId"), flowId}});
        // Each side derives the emoji on its own and describes them in its own form, so both lists
        // are turned into names before they are compared.
        QCOMPARE(namesOf(flow->emoji()), namesOf(shown.value(QStringLiteral("emoji")).toArray()));

        flow->confirm();
        run(reference, QStringLiteral("confirmSas"), {{QStringLiteral("flowId"), flowId}});
        QVERIFY(waitUntil([&] { return flow->state() == State::Done; }, 30000));
        // Our own Done state says nothing about the other end, so the reference is asked how the
        // flow ended for it.
        QCOMPARE(run(reference, QStringLiteral("verificationEnd"), {{QStringLiteral("flowId"), flowId}})
                     .value(QStringLiteral("phase"))
                     .toString(),
                 QStringLiteral("done"));

        // We signed Frank's master key: his device is cross-signed for us.
        QVERIFY(waitUntil([&] { return ours.machine().isMasterKeyTrusted(frank.userId()); }, 30000));
        // Frank's device was never verified by itself: it counts because his master key is trusted
        // and his own keys vouch for the device.
        QVERIFY(ours.machine().isDeviceVerified(frank.userId(), referenceDevice));
        // The reference signed ours: our device is cross-signed for it.
        QVERIFY(waitUntil([&] {
            return run(reference, QStringLiteral("userVerification"), {{QStringLiteral("userId"), erin.userId()}})
                .value(QStringLiteral("crossSigningVerified"))
                .toBool();
        }, 30000));
        // Goes one step further than the user check above: the reference must follow the chain
        // from Erin's master key down to the device we run.
        QVERIFY(waitUntil([&] {
            return run(reference, QStringLiteral("deviceVerification"),
                       {{QStringLiteral("userId"), erin.userId()}, {QStringLiteral("deviceId"), ours.client->deviceId()}})
                .value(QStringLiteral("crossSigningVerified"))
                .toBool();
        }, 30000));
    }
};

QTEST_GUILESS_MAIN(InteropTrustTest)
#include "tst_interop_trust.moc"
