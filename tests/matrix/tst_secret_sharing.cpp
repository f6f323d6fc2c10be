// Sharing the cross-signing keys and the backup key between two devices of
// one user over the in-memory key server: what the holder answers (a
// verified own device, over Olm, once there is a session), and what the
// asker takes (an answer to a request it awaits, from a verified own
// device), with the requests it then withdraws, and keeps (a cross-signing
// key only when it is the published one).

#include "e2ee_test_support.h"

#include "matrix/e2ee/base64.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/cross_signing_key.h"
#include "matrix/trust/secret_sharing.h"
#include "matrix/trust/secret_storage.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;
using trust::SecretSharing;

namespace {

const QString me = QStringLiteral("@me:hs");
const QString holderId = QStringLiteral("HOLDER");
const QString askerId = QStringLiteral("ASKER");
// Fixed bytes instead of a generated key, so that a test can look for this very value in what is
// sent and received.
const QByteArray masterKey(32, '\x07');

// The defaults describe the asker's ordinary request; a test overrides just the field it is about.
QJsonObject request(const QString &name, const QString &requestId, const QString &requestingDevice = askerId,
                    const QString &action = QStringLiteral("request"))
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("name"), name},
            {QStringLiteral("request_id"), requestId},
            {QStringLiteral("requesting_device_id"), requestingDevice}};
}

// The one content of a batch of to-device messages.
QJsonObject onlyContent(const ToDeviceMessages &messages)
{
    // The messages are nested by user and then by device, and this takes the first device of the
    // first user. The batch must not be empty, as there would be nothing to point to.
    return messages.messages.begin()->begin().value();
}

// Two devices of one user; the holder has the master key.
struct OwnDevices
{
    // Members are initialised in the order of their declaration, so the clock value and the server
    // have to stand above the two devices built from them.
    qint64 now = 1000;
    FakeKeyServer server;
    TestDevice holder{server, me, holderId, now};
    TestDevice asker{server, me, askerId, now};

    // The asker is given no key, so whatever it ends up with came through sharing.
    OwnDevices() { holder->keepPrivateKey(trust::secret_storage::masterKeyName, masterKey); }

    // Each knows the other and has an Olm session with it; the holder
    // trusts the asker, the asker the holder when `askerTrustsHolder`.
    void meetEachOther(bool askerTrustsHolder)
    {
        // `meet` comes first on each side, so the other device is known by the time its
        // verification is set.
        holder.meet({me});
        holder->setDeviceVerified(me, askerId, true);
        asker.meet({me});
        asker->setDeviceVerified(me, holderId, askerTrustsHolder);
    }

    // The holder's answers reach the asker; its decrypted events.
    QList<e2ee::DecryptedToDevice> deliver(const QList<ToDeviceMessages> &answers)
    {
        // Everything is handed to the server before the one `sync`, which then brings the asker
        // all of it together.
        for (const ToDeviceMessages &answer : answers)
            server.send(me, answer);
        return asker.sync().toDevice;
    }
};

} // namespace

class SecretSharingTest : public QObject
{
    Q_OBJECT

private slots:
    // The asker asks for what it lacks; the holder answers what it holds,
    // Olm-encrypted; the asker takes it once and withdraws the request.
    void aVerifiedOwnDeviceGetsTheSecretOverOlm()
    {
        OwnDevices devices;
        devices.meetEachOther(true);
        // Each side keeps its own record of requests: the holder those it has yet to answer, the
        // asker those it awaits.
        SecretSharing holder(devices.holder.machine());
        SecretSharing asker(devices.asker.machine());

        const QList<ToDeviceMessages> requests = asker.requestMissing();
        QCOMPARE(requests.size(), SecretSharing::names().size());
        QVERIFY(asker.requestMissing().isEmpty()); // each asked once
        // The requests are passed on directly, without the server; the answers take the full way
        // through it.
        for (const ToDeviceMessages &batch : requests)
            holder.receiveRequest(me, onlyContent(batch));
        const QList<ToDeviceMessages> answers = holder.answer();
        QCOMPARE(answers.size(), 1); // it holds the master key alone
        // The requests for secrets it does not hold are dropped too, and do not stay waiting.
        QVERIFY(!holder.hasWaitingRequests());
        const QJsonObject sealed = onlyContent(answers.first());
        QVERIFY(sealed.contains(QLatin1String("ciphertext")));
        // A `ciphertext` field alone would not show that the key is absent from the rest of the
        // content, so its base64 form is searched for in the whole message.
        QVERIFY(!QJsonDocument(sealed).toJson().contains(e2ee::unpaddedBase64(masterKey).toUtf8()));

        const QList<e2ee::DecryptedToDevice> received = devices.deliver(answers);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().type, trust::secretSendEventType);
        const std::optional<trust::SharedSecret> shared = asker.receiveSecret(received.first());
        QVERIFY(shared);
        QCOMPARE(shared->name, trust::secret_storage::masterKeyName);
        // The secret comes out as raw bytes, although it travels as base64 text.
        QCOMPARE(shared->secret, masterKey);
        const QList<ToDeviceMessages> withdrawals = asker.takeWithdrawals();
        QCOMPARE(withdrawals.size(), 1);
        QCOMPARE(onlyContent(withdrawals.first()).value(QLatin1String("action")).toString(), QStringLiteral("request_cancellation"));
        // The withdrawal has to carry the id of the request just answered, as that is how a device
        // recognises which request to forget.
        QCOMPARE(onlyContent(withdrawals.first()).value(QLatin1String("request_id")), received.first().content.value(QLatin1String("request_id")));
        // The same event again: the first answer ended the wait for this id, so a repeated one
        // finds no open request.
        QVERIFY(!asker.receiveSecret(received.first())); // answered already
    }

    void theHolderRefuses_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("requestingDevice");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("withdrawn");
        const QString master = trust::secret_storage::masterKeyName;
        // Each row departs in one point from a request the holder would answer: the sender, the
        // verification, the name, a withdrawal or the requesting device.
        QTest::newRow("another user") << QStringLiteral("@mallory:hs") << askerId << master << true << false;
        QTest::newRow("an own device not verified") << me << askerId << master << false << false;
        QTest::newRow("a secret that is not shared") << me << askerId << QStringLiteral("m.megolm_backup.v2") << true << false;
        QTest::newRow("a request withdrawn") << me << askerId << master << true << true;
        QTest::newRow("a request in this device's name") << me << holderId << master << true << false;
    }

    void theHolderRefuses()
    {
        QFETCH(QString, sender);
        QFETCH(QString, requestingDevice);
        QFETCH(QString, name);
        QFETCH(bool, verified);
        QFETCH(bool, withdrawn);
        OwnDevices devices;
        // Gives the holder an Olm session with the asker, so an empty answer below means a refusal
        // and not a wait for a session.
        devices.holder.meet({me});
        devices.holder->setDeviceVerified(me, askerId, verified);
        SecretSharing holder(devices.holder.machine());
        holder.receiveRequest(sender, request(name, QStringLiteral("r1"), requestingDevice));
        // Repeats the id `r1` and the device, which tie the cancellation to the request before it.
        if (withdrawn)
            holder.receiveRequest(sender, request(name, QStringLiteral("r1"), requestingDevice, QStringLiteral("request_cancellation")));
        QVERIFY(holder.answer().isEmpty());
        // A refused request is forgotten at once. Were it kept, it could be answered later, when a
        // device gets verified for example.
        QVERIFY(!holder.hasWaitingRequests());
    }

    // Without an Olm session with the asker the request waits; it is
    // answered once there is one.
    void aRequestWaitsForAnOlmSession()
    {
        OwnDevices devices;
        // These steps stand in for `meet`: the holder learns the asker's device from a key query
        // and verifies it, but no Olm session comes about.
        devices.holder->trackUsers({me});
        const std::optional<QJsonObject> query = devices.holder->keysQueryBody();
        // Tracking a user is what makes a query due; the body is used below, so it has to exist.
        QVERIFY(query);
        devices.holder->receiveKeysQueryResponse(devices.server.query(me, holderId, *query));
        devices.holder->setDeviceVerified(me, askerId, true);
        SecretSharing holder(devices.holder.machine());
        holder.receiveRequest(me, request(trust::secret_storage::masterKeyName, QStringLiteral("r1")));
        // Asking for answers does not use the request up: it stays in place for the next call.
        QVERIFY(holder.answer().isEmpty());
        QVERIFY(holder.hasWaitingRequests());

        devices.holder.meet({me});
        // The request is not received a second time; the session made by `meet` is enough for the
        // waiting one to be answered.
        QCOMPARE(holder.answer().size(), 1);
        QVERIFY(!holder.hasWaitingRequests());
    }

    void theAskerRefuses_data()
    {
        QTest::addColumn<bool>("awaited");
        QTest::addColumn<bool>("senderVerified");
        QTest::newRow("an answer to no request of its own") << false << true;
        QTest::newRow("from an own device not verified") << true << false;
    }

    void theAskerRefuses()
    {
        QFETCH(bool, awaited);
        QFETCH(bool, senderVerified);
        OwnDevices devices;
        // The holder trusts the asker in both rows, so it sends its answer either way and the
        // refusal is left to the asker.
        devices.meetEachOther(senderVerified);
        SecretSharing holder(devices.holder.machine());
        SecretSharing asker(devices.asker.machine());
        const QList<ToDeviceMessages> requests = asker.requestMissing();
        // In the first row the asker does have open requests, but none under the id `not-asked`.
        const QString requestId = awaited ? onlyContent(requests.first()).value(QLatin1String("request_id")).toString()
                                          : QStringLiteral("not-asked");
        holder.receiveRequest(me, request(trust::secret_storage::masterKeyName, requestId));
        const QList<e2ee::DecryptedToDevice> received = devices.deliver(holder.answer());
        // The answer did arrive and could be decrypted, so what follows tests the asker's decision
        // and not a failed delivery.
        QCOMPARE(received.size(), 1);
        QVERIFY(!asker.receiveSecret(received.first()));
        // A refused answer must not lead to a withdrawal, or any device could end the asker's
        // request by sending a worthless answer.
        QVERIFY(asker.takeWithdrawals().isEmpty());
    }

    void aSharedKeyIsKeptOnlyWhenItIsThePublishedOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("seedOf");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the published master key") << trust::secret_storage::masterKeyName << "master" << true;
        QTest::newRow("another master key") << trust::secret_storage::masterKeyName << "other" << false;
        QTest::newRow("a seed of another length") << trust::secret_storage::masterKeyName << "short" << false;
        // The seed is the right one for the master key, but is offered under another name, and no
        // self-signing key is published that it could match.
        QTest::newRow("the master key as the self-signing key") << trust::secret_storage::selfSigningKeyName << "master" << false;
    }

    void aSharedKeyIsKeptOnlyWhenItIsThePublishedOne()
    {
        QFETCH(QString, name);
        QFETCH(QString, seedOf);
        QFETCH(bool, kept);
        OwnDevices devices;
        const trust::cross_signing::Keys published = trust::cross_signing::Keys::generate();
        devices.asker->trackUsers({me});
        // The fake server's answer serves as the base, and the user's master key is added to it,
        // so the asker learns the public half alone.
        QJsonObject answer = devices.server.query(*devices.asker->keysQueryBody());
        answer.insert(QStringLiteral("master_keys"),
                      QJsonObject{{me, trust::CrossSigningKey::make(me, trust::masterUsage, published.master.publicKey()).json}});
        devices.asker->receiveKeysQueryResponse(answer);

        // "other" is a valid seed of a key pair nobody published; "short" is the first 16 bytes of
        // the right one.
        const QByteArray seed = seedOf == QLatin1String("master") ? published.master.seed()
                                : seedOf == QLatin1String("other") ? trust::cross_signing::Keys::generate().master.seed()
                                                                   : published.master.seed().left(16);
        QCOMPARE(trust::cross_signing::keepSharedKey(&devices.asker.machine(), name, seed), kept);
        // The return value has to agree with what is stored: a refused key must leave no trace on
        // the device.
        QCOMPARE(devices.asker->privateKey(name).has_value(), kept);
    }

    // Sent in the clear, a secret is no decrypted event: only an Olm message
    // can carry one.
    void aSecretInTheClearIsNoDecryptedEvent()
    {
        OwnDevices devices;
        // No session or verification is set up, as a message in the clear needs neither to be
        // delivered.
        devices.server.sendPlain(me, me, askerId, trust::secretSendEventType,
                                 {{QStringLiteral("request_id"), QStringLiteral("r1")},
                                  {QStringLiteral("secret"), e2ee::unpaddedBase64(masterKey)}});
        const SyncCryptoResult result = devices.asker.sync();
        QVERIFY(result.toDevice.isEmpty());
        // The message is not lost but listed apart, so code that takes secrets from `toDevice`
        // does not come across it.
        QCOMPARE(result.plainToDevice.size(), 1);
    }
};

QTEST_GUILESS_MAIN(SecretSharingTest)
#include "tst_secret_sharing.moc"
