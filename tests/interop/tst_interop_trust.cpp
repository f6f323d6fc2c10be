#include "interop/reference_client.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust_test_support.h"

#include <QTest>

#include <memory>

using namespace ostrel::interop::test;
using namespace ostrel::matrix;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::trust;

namespace {

const QString passphrase = QStringLiteral("a passphrase both clients derive alike");

std::unique_ptr<ReferenceClient> loggedInReference(const TestUser &user, const QString &name)
{
    auto client = std::make_unique<ReferenceClient>(name);
    run(*client, QStringLiteral("login"),
        {{QStringLiteral("homeserver"), testHomeserver().toString()},
         {QStringLiteral("user"), user.localpart},
         {QStringLiteral("password"), user.password}});
    return client;
}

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
// counts the other's device as cross-signed.
class InteropTrustTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_clientNames;

    std::unique_ptr<TrustDevice> ourDevice(const QString &name, const TestUser &user)
    {
        m_clientNames.append(name);
        return std::make_unique<TrustDevice>(m_dir, name, user);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        if (!QFileInfo(QStringLiteral(OSTREL_SOURCE_DIR "/tests/interop/reference/node_modules")).isDir())
            QSKIP("the reference client is not installed: run scripts/setup-interop");
    }

    void cleanupTestCase()
    {
        for (const QString &name : std::as_const(m_clientNames))
            await(e2ee::PickleKeyStore::remove(name));
    }

    void weOpenItsStorageWithTheRecoveryKeyAndRestoreItsBackup()
    {
        const TestUser alice = registerUser(QStringLiteral("alice"));
        std::unique_ptr<ReferenceClient> reference = loggedInReference(alice, QStringLiteral("alice-reference"));
        const QString recoveryKey = run(*reference, QStringLiteral("setUpSecurity"),
                                        {{QStringLiteral("password"), alice.password}})
                                        .value(QStringLiteral("recoveryKey"))
                                        .toString();
        const QString roomId = run(*reference, QStringLiteral("createRoom")).value(QStringLiteral("roomId")).toString();
        const QString body = QStringLiteral("sent before our device existed");
        const QString eventId = run(*reference, QStringLiteral("sendText"),
                                    {{QStringLiteral("roomId"), roomId}, {QStringLiteral("body"), body}})
                                    .value(QStringLiteral("eventId"))
                                    .toString();

        std::unique_ptr<TrustDevice> ours = ourDevice(QStringLiteral("interop-trust-alice.sqlite"), alice);
        const std::optional<key_backup::BackupVersion> backup = await(key_backup::fetchCurrent(ours->crypto));
        QVERIFY(backup);
        QVERIFY(waitUntil([&] { return ours->backedUpKeys(backup->version) >= 1; }, 60000));

        const QString wrongKey = secrets::RecoveryKey::encode(QByteArray(32, '\x02'));
        QCOMPARE(failureOf(encryption_setup::recover(ours->crypto, wrongKey)),
                 QStringLiteral("the recovery key does not match the secret storage key"));
        QVERIFY(await(encryption_setup::recover(ours->crypto, recoveryKey)) >= 1);
        QVERIFY(ours->reads(roomId, eventId, body));

        // Its cross-signing, read by us, vouches for our device; and it
        // accepts the signature we made on our device with its keys.
        QVERIFY(ours->machine().isOwnDeviceCrossSigned());
        QVERIFY(key_backup::isTrusted(ours->machine(), *backup));
        QVERIFY(waitUntil([&] { return crossSigningVerified(*reference, alice.userId(), ours->client->deviceId()); },
                          30000));
    }

    void weOpenItsStorageWithThePassphrase()
    {
        const TestUser carol = registerUser(QStringLiteral("carol"));
        std::unique_ptr<ReferenceClient> reference = loggedInReference(carol, QStringLiteral("carol-reference"));
        run(*reference, QStringLiteral("setUpSecurity"),
            {{QStringLiteral("password"), carol.password}, {QStringLiteral("passphrase"), passphrase}});

        std::unique_ptr<TrustDevice> ours = ourDevice(QStringLiteral("interop-trust-carol.sqlite"), carol);
        QCOMPARE(failureOf(encryption_setup::recover(ours->crypto, QStringLiteral("another passphrase"))),
                 QStringLiteral("the passphrase does not match the secret storage key"));
        await(encryption_setup::recover(ours->crypto, passphrase));
        QVERIFY(ours->machine().isOwnDeviceCrossSigned());
    }

    void itOpensOurStorageAndRestoresOurBackup()
    {
        const TestUser dave = registerUser(QStringLiteral("dave"));
        std::unique_ptr<TrustDevice> ours = ourDevice(QStringLiteral("interop-trust-dave.sqlite"), dave);
        encryption_setup::SetupOptions options;
        options.passphrase = passphrase;
        const PasswordPrompt prompt = promptAnswering(dave.password);
        const QString recoveryKey = await(encryption_setup::setUp(ours->crypto, prompt, options));

        const QString roomId = ours->newEncryptedRoom();
        const QString body = QStringLiteral("sent before the reference device existed");
        const QString eventId = ours->sendBackedUp(roomId, body);

        std::unique_ptr<ReferenceClient> reference = loggedInReference(dave, QStringLiteral("dave-reference"));
        const QJsonObject status = run(*reference, QStringLiteral("openSecretStorage"),
                                       {{QStringLiteral("recoveryKey"), recoveryKey}});
        QVERIFY2(status.value(QStringLiteral("ready")).toBool(), QJsonDocument(status).toJson().constData());
        const QJsonObject restored = run(*reference, QStringLiteral("restoreBackup"));
        QVERIFY(restored.value(QStringLiteral("imported")).toInt() >= 1);
        run(*reference, QStringLiteral("waitForMessage"),
            {{QStringLiteral("roomId"), roomId}, {QStringLiteral("eventId"), eventId}, {QStringLiteral("body"), body}});
        QVERIFY(crossSigningVerified(*reference, dave.userId(), ours->client->deviceId()));
    }
};

QTEST_GUILESS_MAIN(InteropTrustTest)
#include "tst_interop_trust.moc"
