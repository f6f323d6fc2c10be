/*
 * Checks the Olm layer beneath room encryption: to-device messages between two devices, the upload
 * of one-time and fallback keys, and the tracking of other users' device lists. A device meets a
 * user to fetch device keys and claim a one-time key, encrypts, and the test passes the result to
 * the server for the receiver's next sync. Ordinary exchanges run on the test homeserver; forged,
 * changed or failing answers come from FakeKeyServer, whose state a test can edit directly.
 */
#include "homeserver_key_server.h"

#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

const QString alice = QStringLiteral("@alice:hs");
const QString bob = QStringLiteral("@bob:hs");
// A type the machine does not handle itself, so a decrypted message of this type is passed on to
// the caller in toDevice.
const QString ping = QStringLiteral("org.ostrel.ping");

QJsonObject numbered(int n)
{
    return QJsonObject{{QStringLiteral("n"), n}};
}

// The Olm message type (0 pre-key, 1 normal) of the one message in `messages`.
int olmType(const ToDeviceMessages &messages)
{
    // Takes the first device of the first user, so `messages` must not be empty. The ciphertext
    // object is keyed by the receiver's key, hence begin() instead of a lookup. A missing type
    // gives -1, because the default of 0 would pass for a pre-key message.
    const QJsonObject content = messages.messages.begin()->begin().value();
    return content.value(QStringLiteral("ciphertext")).toObject().begin()->toObject().value(QStringLiteral("type")).toInt(-1);
}

} // namespace

class E2eeOlmTest : public QObject
{
    Q_OBJECT

private slots:
    // On the test homeserver: its key, claim, to-device and sync endpoints.
    void toDeviceMessagesRoundTripBothWays()
    {
        SKIP_WITHOUT_HOMESERVER();
        qint64 now = 1000;
        HomeserverKeyServer server;
        const QString alice = server.registerUser(QStringLiteral("alice"));
        const QString bob = server.registerUser(QStringLiteral("bob"));
        TestDevice a(server, alice, QStringLiteral("A"), now);
        TestDevice b(server, bob, QStringLiteral("B"), now);
        a.meet({bob});
        b.meet({alice});

        // The first message opens the session: a pre-key message.
        const ToDeviceMessages first = a->encryptToDevice(bob, QStringLiteral("B"), ping, numbered(1));
        QCOMPARE(first.eventType, QStringLiteral("m.room.encrypted"));
        QCOMPARE(olmType(first), 0);
        server.send(alice, QStringLiteral("A"), first);
        SyncCryptoResult received = b.sync();
        QCOMPARE(received.toDevice.size(), 1);
        // This refers into `received`, which is assigned again for Bob's reply, so it must not be
        // used beyond that point.
        const DecryptedToDevice &atB = received.toDevice.first();
        QCOMPARE(atB.type, ping);
        QCOMPARE(atB.content, numbered(1));
        QCOMPARE(atB.sender, alice);
        // Bob can name the device because he met Alice beforehand; compare the next test, where he
        // has not.
        QCOMPARE(atB.senderDeviceId, QStringLiteral("A"));
        QCOMPARE(atB.senderCurveKey, a->curve25519Key());
        QCOMPARE(atB.senderEd25519Key, a->ed25519Key());

        // Bob answers over the session Alice opened, without claiming a key.
        QCOMPARE(b->keysClaimBody({alice}), std::nullopt);
        const ToDeviceMessages reply = b->encryptToDevice(alice, QStringLiteral("A"), ping, numbered(2));
        // Type 1 shows that Bob went on with Alice's session. A session he had just opened himself
        // would start with a pre-key message, type 0.
        QCOMPARE(olmType(reply), 1);
        server.send(bob, QStringLiteral("B"), reply);
        received = a.sync();
        QCOMPARE(received.toDevice.size(), 1);
        QCOMPARE(received.toDevice.first().content, numbered(2));
        QCOMPARE(received.toDevice.first().senderDeviceId, QStringLiteral("B"));

        // Once answered, Alice's messages are normal ones.
        const ToDeviceMessages third = a->encryptToDevice(bob, QStringLiteral("B"), ping, numbered(3));
        QCOMPARE(olmType(third), 1);
        server.send(alice, QStringLiteral("A"), third);
        QCOMPARE(b.sync().toDevice.first().content, numbered(3));
    }

    void aSenderUnknownToTheReceiverStillGetsThrough()
    {
        SKIP_WITHOUT_HOMESERVER();
        qint64 now = 1000;
        HomeserverKeyServer server;
        const QString alice = server.registerUser(QStringLiteral("alice"));
        const QString bob = server.registerUser(QStringLiteral("bob"));
        TestDevice a(server, alice, QStringLiteral("A"), now);
        TestDevice b(server, bob, QStringLiteral("B"), now);
        a.meet({bob});
        // B never meets Alice. The pre-key message carries what B needs to set up the session, so
        // it decrypts, but the device id stays empty.
        server.send(alice, QStringLiteral("A"), a->encryptToDevice(bob, QStringLiteral("B"), ping, numbered(1)));
        const SyncCryptoResult received = b.sync();
        QCOMPARE(received.toDevice.size(), 1);
        QCOMPARE(received.toDevice.first().senderDeviceId, QString()); // not vouched for by a device list
    }

    // On the stand-in, which delivers what a server could tamper with.
    void misdirectedOrForgedMessagesAreDropped()
    {
        qint64 now = 1000;
        FakeKeyServer server;
        TestDevice a(server, alice, QStringLiteral("A"), now);
        TestDevice b(server, bob, QStringLiteral("B"), now);
        TestDevice b2(server, bob, QStringLiteral("B2"), now);
        a.meet({bob});
        const ToDeviceMessages toB = a->encryptToDevice(bob, QStringLiteral("B"), ping, numbered(1));

        // Delivered to another device of the same user: nothing for its key.
        ToDeviceMessages redirected = toB;
        // The ciphertext is moved unchanged, so it is still addressed to B's key and B2 finds no
        // entry for its own.
        redirected.messages[bob].insert(QStringLiteral("B2"), toB.messages[bob][QStringLiteral("B")]);
        redirected.messages[bob].remove(QStringLiteral("B"));
        server.send(alice, redirected);
        QCOMPARE(b2.sync().toDevice.size(), 0);

        // A server claiming another sender: the plaintext names Alice.
        server.send(QStringLiteral("@mallory:hs"), toB);
        QCOMPARE(b.sync().toDevice.size(), 0);

        // Clear events the machine has no use for are handed back.
        server.sendPlain(alice, bob, QStringLiteral("B"), QStringLiteral("m.key.verification.request"), numbered(4));
        const SyncCryptoResult plain = b.sync();
        QCOMPARE(plain.plainToDevice.size(), 1);
        QCOMPARE(plain.plainToDevice.first().value(QStringLiteral("content")).toObject(), numbered(4));
    }

    void oneTimeKeysAreReplenishedAsTheyAreClaimed()
    {
        SKIP_WITHOUT_HOMESERVER();
        qint64 now = 1000;
        HomeserverKeyServer server;
        const QString alice = server.registerUser(QStringLiteral("alice"));
        const QString bob = server.registerUser(QStringLiteral("bob"));
        TestDevice b(server, bob, QStringLiteral("B"), now);
        // Creating a device already uploads its keys, with 25 one-time keys on the server
        // afterwards.
        QCOMPARE(server.counts(bob, QStringLiteral("B")).value(QStringLiteral("signed_curve25519")).toInt(), 25);
        // Each temporary device lives for one statement, and its meet claims one of Bob's keys: 25
        // - 3 = 22.
        for (const QString &id : {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")})
            TestDevice(server, alice, id, now).meet({bob});
        QCOMPARE(server.counts(bob, QStringLiteral("B")).value(QStringLiteral("signed_curve25519")).toInt(), 22);

        // B learns of the lower count through the sync, and tops it up with just the difference of
        // 3. The device keys were uploaded before and are not sent again.
        b.sync();
        const std::optional<QJsonObject> body = b->keysUploadBody();
        QVERIFY(body);
        QVERIFY(!body->contains(QStringLiteral("device_keys")));
        QCOMPARE(body->value(QStringLiteral("one_time_keys")).toObject().size(), 3);
    }

    // A sync that says the fallback key was used while one-time keys are
    // left: on a real server that state needs every one-time key claimed.
    void aFallbackKeyIsUploadedWhenTheServerHasNoneUnused()
    {
        qint64 now = 1000;
        FakeKeyServer server;
        TestDevice b(server, bob, QStringLiteral("B"), now);
        // The counts are still full and the empty list at the end says that no fallback key is
        // left unused, so the upload must contain a fallback key and nothing else.
        SyncCryptoInput sync{{}, {}, server.counts(bob, QStringLiteral("B")), QStringList()};
        b->receiveSync(sync);
        const std::optional<QJsonObject> body = b->keysUploadBody();
        QVERIFY(body);
        QCOMPARE(body->keys(), QStringList{QStringLiteral("fallback_keys")});
    }

    void changedDeviceKeysAreRefused()
    {
        qint64 now = 1000;
        FakeKeyServer server;
        TestDevice a(server, alice, QStringLiteral("A"), now);
        TestDevice b(server, bob, QStringLiteral("B"), now);
        b.meet({alice});
        // Recorded before the server's answer changes, as the value that B has to hold on to.
        const QString genuine = b->devices(alice).first().ed25519Key;

        // New keys, validly self-signed, appear for Alice's device; a new device comes too.
        FakeKeyServer elsewhere;
        TestDevice impostor(elsewhere, alice, QStringLiteral("A"), now);
        server.deviceKeys[alice][QStringLiteral("A")] = elsewhere.deviceKeys[alice][QStringLiteral("A")];
        TestDevice a2(server, alice, QStringLiteral("A2"), now);
        // The sync marks Alice's list as outdated, which is what makes keysQueryBody ask for her.
        // Asking does not use up the request: it stays until an answer is received, so the body
        // can be fetched twice here.
        b.sync(QJsonObject{{QStringLiteral("changed"), QJsonArray{alice}}});
        QCOMPARE(b->keysQueryBody()->value(QStringLiteral("device_keys")).toObject().keys(), QStringList{alice});
        b->receiveKeysQueryResponse(server.query(*b->keysQueryBody()));

        // The answer is not rejected as a whole: A keeps its first key while the new A2 is
        // accepted.
        QCOMPARE(b->devices(alice).size(), 2);
        for (const DeviceKeys &device : b->devices(alice)) {
            if (device.deviceId == QStringLiteral("A"))
                QCOMPARE(device.ed25519Key, genuine);
        }

        // A device the server no longer lists is gone.
        server.deviceKeys[alice].remove(QStringLiteral("A2"));
        b.sync(QJsonObject{{QStringLiteral("changed"), QJsonArray{alice}}});
        b->receiveKeysQueryResponse(server.query(*b->keysQueryBody()));
        QCOMPARE(b->devices(alice).size(), 1);
        QCOMPARE(b->keysQueryBody(), std::nullopt);
    }

    // A user whose server fails to answer keeps the devices known before and
    // is asked for again; the answer of the others is taken meanwhile.
    void aUserWhoseServerFailsIsAskedForAgain()
    {
        qint64 now = 1000;
        FakeKeyServer server;
        // The part after the colon is the server name, which unreachableServers is matched against
        // below. Alice and Bob are on another one.
        const QString carol = QStringLiteral("@carol:elsewhere");
        TestDevice a(server, alice, QStringLiteral("A"), now);
        TestDevice b(server, bob, QStringLiteral("B"), now);
        TestDevice c(server, carol, QStringLiteral("C"), now);
        b.meet({alice, carol});
        // Added after B met Alice, so B knows one device of hers until the next query. A count of
        // 2 later proves that her part of the partly failed answer was used.
        TestDevice a2(server, alice, QStringLiteral("A2"), now);

        server.unreachableServers.insert(QStringLiteral("elsewhere"));
        b.sync(QJsonObject{{QStringLiteral("changed"), QJsonArray{alice, carol}}});
        const QJsonObject failed = server.query(*b->keysQueryBody());
        QVERIFY(failed.value(QStringLiteral("failures")).toObject().contains(QStringLiteral("elsewhere")));
        b->receiveKeysQueryResponse(failed);
        QCOMPARE(b->devices(alice).size(), 2);
        QCOMPARE(b->devices(carol).size(), 1);
        // Alice is settled by the answer, so the retry asks for Carol alone.
        QCOMPARE(b->keysQueryBody()->value(QStringLiteral("device_keys")).toObject().keys(), QStringList{carol});

        server.unreachableServers.clear();
        b->receiveKeysQueryResponse(server.query(*b->keysQueryBody()));
        QCOMPARE(b->keysQueryBody(), std::nullopt);
    }
};

// As the test class is defined in this source file, its generated .moc has to be included after
// it.
QTEST_GUILESS_MAIN(E2eeOlmTest)
#include "tst_e2ee_olm.moc"
