/*
 * Sends encrypted messages and files between our client and a reference client on a live
 * homeserver, and checks that each side decrypts what the other sent. One fixture logs in both
 * parties and makes two rooms; the tests then share those clients and rooms, so state left by one
 * is seen by the next. A message usually goes out through one side's send helper, and its event ID
 * is handed to the other side, which waits until it can read that event. Qt Test runs the slots in
 * the order they are declared, and some depend on it: an early test expects Bob to have one
 * device, and the restart replaces the shared client.
 */
#include "interop/reference_client.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/keys_requests.h"
#include "matrix/e2ee/own_account.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace ostrel::interop::test;
using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;
using namespace ostrel::matrix::test;

namespace {

// A user of the reference client with one driver (one device).
struct Party
{
    // Keeps the localpart and password, so that the same user can be logged in again as a further
    // device.
    TestUser user;
    std::unique_ptr<ReferenceClient> client;
    QString deviceId;
};

Party loggedInReference(const TestUser &user, const QString &name)
{
    // The device ID stays empty here until the login below answers with it.
    Party party{user, std::make_unique<ReferenceClient>(name)};
    party.deviceId = run(*party.client, QStringLiteral("login"),
                         {{QStringLiteral("homeserver"), testHomeserver().toString()},
                          {QStringLiteral("user"), user.localpart},
                          {QStringLiteral("password"), user.password}})
                         .value(QStringLiteral("deviceId"))
                         .toString();
    return party;
}

// An unknown room or member counts as false, so this can be polled before the sync that brings
// them has arrived.
bool hasMembership(MatrixClient &client, const QString &roomId, const QString &userId, Membership membership)
{
    const Room *room = client.room(roomId);
    const std::optional<RoomMember> member = room ? room->state().member(userId) : std::nullopt;
    return member && member->membership == membership;
}

// The event as our client's timeline shows it, once it reads as `body`.
std::optional<RoomEvent> ourMessage(MatrixClient &client, const QString &roomId, const QString &eventId,
                                    const QString &body)
{
    // Filled by the predicate on each poll, so after a successful wait it holds the event as it
    // was when it matched.
    std::optional<RoomEvent> found;
    // An event that cannot be decrypted yet is still of type "m.room.encrypted", so finding the ID
    // is not enough: type and body must match too.
    const auto readable = [&] {
        const Room *room = client.room(roomId);
        found = room ? room->timeline().find(eventId) : std::nullopt;
        return found && found->type == QLatin1String("m.room.message") && found->body() == body;
    };
    // After a timeout `found` may still hold the undecrypted event, so it is dropped and the
    // caller gets nothing.
    return waitUntil(readable, 20000) ? found : std::nullopt;
}

// Whether the server hands out a one-time key of the device: the reference
// uploads them only after its device keys, and a device without one gets no
// Olm session and so no room key.
bool hasOneTimeKey(MatrixClient &asker, const QString &userId, const QString &deviceId)
{
    // The claim is a real one: when it succeeds, the server gives out that one-time key and will
    // not give it again. Polling until the first success therefore costs the device one key.
    const QJsonObject body{
        {QStringLiteral("one_time_keys"),
         QJsonObject{{userId, QJsonObject{{deviceId, QStringLiteral("signed_curve25519")}}}}}};
    const QJsonObject answer = await(e2ee::keys_requests::claim(asker.transport(), body));
    // A missing user or device yields empty objects along the chain, so the result is false and
    // the caller can poll again.
    return answer.value(QStringLiteral("one_time_keys")).toObject().value(userId).toObject().contains(deviceId);
}

// Lower-case hex, the form in which the reference reports its hashes, so the two compare as
// strings.
QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The same size and seed give the same bytes on each run, so a failure can be repeated.
QByteArray someBytes(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // The shifted index keeps the pattern from repeating every 256 bytes, so swapped or repeated
    // blocks would change the hash. With seed 3, index 0 gives 3 and index 1 gives 34; index 256
    // gives 7939 ^ 1 = 7938, whose low byte is 2, where without the shift it would be 3 again.
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed) ^ (i >> 8));
    return data;
}

} // namespace

// Our Matrix layer with end-to-end encryption against the reference client
// on the test homeserver: rooms either side made, attachments, a new device
// of the other side, members coming and going, and a restart of our client.
class InteropE2eeTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the clients, so it is destroyed after them, and the store file outlives the
    // client that the restart test replaces.
    QTemporaryDir m_dir;
    TestUser m_ourUser;
    std::unique_ptr<MatrixClient> m_ours;
    // Null once the restart test has run, since the new client gets its encryption through the
    // installer and this is not set again. A test that uses it has to come before that one.
    std::shared_ptr<ClientCrypto> m_crypto;
    Party m_bob;
    // Made by our client and by the reference client.
    QString m_ourRoom;
    QString m_theirRoom;

    QString roomOf(bool ourRoom) const { return ourRoom ? m_ourRoom : m_theirRoom; }

    // What `party` received of the event, decrypted.
    static QJsonObject received(Party &party, const QString &roomId, const QString &eventId)
    {
        // A reply without a message gives an empty object, so the callers' comparisons fail on
        // empty values.
        return run(*party.client, QStringLiteral("waitForMessage"),
                   {{QStringLiteral("roomId"), roomId}, {QStringLiteral("eventId"), eventId}})
            .value(QStringLiteral("message"))
            .toObject();
    }

    // Returns the event ID. Our client must already know the room, because the looked-up room is
    // used without a null check.
    QString weSend(const QString &roomId, const QString &body)
    {
        return await(m_ours->room(roomId)->sender().sendText(body));
    }

    // Returns the whole reply, from which callers take the event ID.
    static QJsonObject theySend(Party &party, const QString &roomId, const QString &body)
    {
        return run(*party.client, QStringLiteral("sendText"),
                   {{QStringLiteral("roomId"), roomId}, {QStringLiteral("body"), body}});
    }

    // Why `party` cannot decrypt the encrypted event; empty when it can.
    static QString whyUndecryptable(Party &party, const QJsonObject &wire)
    {
        // `wire` is the event in its encrypted form, as another party received it. Passing it in
        // lets a party try an event from a time when it was not in the room.
        const QJsonObject reply = run(*party.client, QStringLiteral("decryptEvent"), {{QStringLiteral("event"), wire}});
        return reply.value(QStringLiteral("decrypted")).toBool() ? QString() : reply.value(QStringLiteral("code")).toString();
    }

    // Shared rows for the data-driven tests. The column name must be the one they pass to QFETCH.
    static void rooms()
    {
        QTest::addColumn<bool>("ourRoom");
        QTest::newRow("room made by us") << true;
        QTest::newRow("room made by the reference") << false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that without a homeserver nothing is registered or opened.
        SKIP_WITHOUT_HOMESERVER();
        m_ourUser = registerUser(QStringLiteral("ours"));
        m_ours = loggedInClient(m_dir, QStringLiteral("ours.sqlite"), m_ourUser);
        m_crypto = await(ClientCrypto::enable(*m_ours));
        // Awaited before Bob logs in, because his view of our devices is checked just below.
        await(m_crypto->maintain());
        m_bob = loggedInReference(registerUser(QStringLiteral("bob")), QStringLiteral("bob"));
        // The reference sends only once it has our device (and so its keys).
        const QJsonArray bobSees = run(*m_bob.client, QStringLiteral("devices"),
                                       {{QStringLiteral("userId"), m_ours->userId()}})
                                       .value(QStringLiteral("devices"))
                                       .toArray();
        // Our user is newly registered and logged in once, so exactly one device is expected.
        QCOMPARE(bobSees.size(), 1);
        QCOMPARE(bobSees.first().toObject().value(QStringLiteral("deviceId")).toString(), m_ours->deviceId());

        directory_requests::CreateRoomOptions options;
        options.encrypted = true;
        options.invite = QStringList{m_bob.user.userId()};
        m_ourRoom = await(m_ours->createRoom(options));
        await(m_ours->waitForRoom(m_ourRoom, Membership::Join));
        run(*m_bob.client, QStringLiteral("join"), {{QStringLiteral("roomId"), m_ourRoom}});
        // Bob's join reaches our client through sync. Waiting for it means the first test already
        // sends to him as a member.
        QVERIFY(waitUntil([&] { return hasMembership(*m_ours, m_ourRoom, m_bob.user.userId(), Membership::Join); }));
        QVERIFY(m_ours->room(m_ourRoom)->isEncrypted());

        // No encryption option is passed here; the last wait of this method checks that the
        // reference's room is encrypted all the same.
        m_theirRoom = run(*m_bob.client, QStringLiteral("createRoom"),
                          {{QStringLiteral("invite"), QJsonArray{m_ours->userId()}}})
                          .value(QStringLiteral("roomId"))
                          .toString();
        // The invite has to reach our client before it can be accepted, and the join has to come
        // back before the room is used.
        await(m_ours->waitForRoom(m_theirRoom, Membership::Invite));
        await(m_ours->joinRoom(m_theirRoom));
        await(m_ours->waitForRoom(m_theirRoom, Membership::Join));
        // Bob must see us as a member as well, or his first message could be encrypted without a
        // key for our device.
        run(*m_bob.client, QStringLiteral("waitForMember"),
            {{QStringLiteral("roomId"), m_theirRoom}, {QStringLiteral("userId"), m_ours->userId()}});
        // Polled, as the encryption state need not be there at the moment the membership changes.
        QVERIFY(waitUntil([&] { return m_ours->room(m_theirRoom)->isEncrypted(); }));
    }

    void cleanupTestCase()
    {
        // Qt Test calls this even when the setup was skipped or failed, so both clients may be
        // null here.
        m_bob.client.reset();
        if (m_ours)
            await(m_ours->dispose());
        // Comes after the disposal, so the key is not taken from a client still in use. The name
        // is the one the store was opened under.
        await(PickleKeyStore::remove(QStringLiteral("ours.sqlite")));
    }

    // Qt Test finds this by its "_data" suffix and runs the test of the same name once for each
    // row.
    void ourMessageIsReadByTheReference_data() { rooms(); }
    void ourMessageIsReadByTheReference()
    {
        QFETCH(bool, ourRoom);
        const QString roomId = roomOf(ourRoom);
        const QString body = QStringLiteral("from our client");
        const QString eventId = weSend(roomId, body);
        const QJsonObject message = received(m_bob, roomId, eventId);
        QCOMPARE(message.value(QStringLiteral("sender")).toString(), m_ours->userId());
        // The body alone would also match in a message sent in the clear; this flag shows it went
        // out encrypted.
        QVERIFY(message.value(QStringLiteral("encrypted")).toBool());
        QCOMPARE(message.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), body);
    }

    void theReferenceMessageIsReadByUs_data() { rooms(); }
    void theReferenceMessageIsReadByUs()
    {
        QFETCH(bool, ourRoom);
        const QString roomId = roomOf(ourRoom);
        const QString body = QStringLiteral("from the reference client");
        const QJsonObject sent = theySend(m_bob, roomId, body);
        // Taking the first device is right only while Bob has a single one, so this test has to
        // run before those that add devices for him.
        const QJsonObject bobDevice = run(*m_bob.client, QStringLiteral("devices"),
                                          {{QStringLiteral("userId"), m_bob.user.userId()}})
                                          .value(QStringLiteral("devices"))
                                          .toArray()
                                          .first()
                                          .toObject();
        const std::optional<RoomEvent> message = ourMessage(*m_ours, roomId, sent.value(QStringLiteral("eventId")).toString(), body);
        QVERIFY(message);
        QCOMPARE(message->sender, m_bob.user.userId());
        // `ourMessage` would accept a plain message too, so the encryption details are what prove
        // this one was decrypted. The next two checks tie it to Bob's device and its Curve25519
        // key.
        QVERIFY(message->encryption);
        QCOMPARE(message->encryption->deviceId, bobDevice.value(QStringLiteral("deviceId")).toString());
        QCOMPARE(message->encryption->senderKey, bobDevice.value(QStringLiteral("curve25519")).toString());
    }

    void ourAttachmentIsDecryptedByTheReference()
    {
        const QByteArray data = someBytes(70000, 3);
        FileToSend file{data, QStringLiteral("notes.bin"), QStringLiteral("application/octet-stream"), false,
                        std::nullopt, std::nullopt, std::nullopt};
        const QString eventId = await(m_ours->room(m_ourRoom)->sender().sendFile(file));
        const QJsonObject content = received(m_bob, m_ourRoom, eventId).value(QStringLiteral("content")).toObject();
        // An encrypted attachment is described by "file", which carries the address together with
        // the key; a top-level "url" would point to an unencrypted upload.
        QVERIFY(!content.contains(QStringLiteral("url")));
        const QJsonObject plain = run(*m_bob.client, QStringLiteral("downloadAndDecrypt"),
                                      {{QStringLiteral("file"), content.value(QStringLiteral("file"))}});
        // Only the hash and size come back, so the file itself need not pass through the JSON
        // reply.
        QCOMPARE(plain.value(QStringLiteral("sha256")).toString(), sha256Hex(data));
        QCOMPARE(plain.value(QStringLiteral("size")).toInt(), data.size());
    }

    void theReferenceAttachmentIsDecryptedByUs()
    {
        // The reference makes up the bytes itself and reports their hash; only the size is chosen
        // here.
        const QJsonObject sent = run(*m_bob.client, QStringLiteral("sendEncryptedFile"),
                                     {{QStringLiteral("roomId"), m_ourRoom}, {QStringLiteral("size"), 90000}});
        const QString eventId = sent.value(QStringLiteral("eventId")).toString();
        // Matched by ID and type, not by body, since the test does not know the body the reference
        // gave the file message. The type check passes over the event while it is still encrypted.
        const std::optional<RoomEvent> message = waitForEvent(
            *m_ours, m_ourRoom,
            [&](const RoomEvent &event) { return event.eventId == eventId && event.type == QLatin1String("m.room.message"); },
            20000);
        QVERIFY(message);
        QVERIFY(message->encryption);
        const QByteArray data = await(m_ours->media().downloadEncrypted(message->content.value(QStringLiteral("file")).toObject()));
        QCOMPARE(data.size(), 90000);
        QCOMPARE(sha256Hex(data), sent.value(QStringLiteral("sha256")).toString());
    }

    // A second driver of Bob's is a new device: our next message is
    // encrypted for it too.
    void aNewDeviceOfTheReferenceReadsOurNextMessage()
    {
        Party secondBob = loggedInReference(m_bob.user, QStringLiteral("bob-2"));
        // Two are Bob's first device and this one. Our client has to know the new device before it
        // sends, because the room key goes only to devices it knows of.
        QVERIFY(waitUntil([&] { return m_crypto->machine().devices(m_bob.user.userId()).size() == 2; }, 20000));
        // Knowing the device is not enough: without a one-time key to claim, no Olm session can be
        // opened and the message would stay unreadable there.
        QVERIFY(waitUntil([&] { return hasOneTimeKey(*m_ours, m_bob.user.userId(), secondBob.deviceId); }, 20000));

        const QString body = QStringLiteral("for both of Bob's devices");
        const QString eventId = weSend(m_ourRoom, body);
        for (Party *bob : {&m_bob, &secondBob}) {
            const QJsonObject message = received(*bob, m_ourRoom, eventId);
            QCOMPARE(message.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), body);
        }
        // The new device has the room key from our device itself.
        const QString sessionId = received(secondBob, m_ourRoom, eventId).value(QStringLiteral("sessionId")).toString();
        // The key travels as a to-device message, apart from the room event. Had Bob's first
        // device passed it on, the sender would be Bob's user ID and not ours.
        const QJsonObject roomKey = await(secondBob.client->waitForNotice([](const QJsonObject &notice) {
            return notice.value(QStringLiteral("event")) == QLatin1String("toDevice")
                && notice.value(QStringLiteral("type")) == QLatin1String("m.room_key");
        }));
        QCOMPARE(roomKey.value(QStringLiteral("sender")).toString(), m_ours->userId());
        QCOMPARE(roomKey.value(QStringLiteral("content")).toObject().value(QStringLiteral("session_id")).toString(), sessionId);
        // Ends the extra session, so the device does not stay on Bob's account for the tests that
        // follow.
        run(*secondBob.client, QStringLiteral("logout"));
    }

    // A device of Bob's that has published its device keys but no one-time
    // or fallback key yet (a moment every new device goes through): our
    // client cannot open an Olm session with it, tells it so with
    // "m.room_key.withheld" "m.no_olm", and shares the key with it on a
    // later message once its keys are on the server.
    void aDeviceWithoutOneTimeKeysIsToldThenReached()
    {
        // `ClientCrypto` is not enabled on this client, so the test decides which keys are
        // uploaded and sees to-device events just as they arrive, still encrypted.
        std::unique_ptr<MatrixClient> bare = loggedInClient(m_dir, QStringLiteral("bare.sqlite"), m_bob.user);
        QList<QJsonObject> received;
        connect(bare.get(), &MatrixClient::syncProcessed, this,
                [&received](const SyncResponse &response) { received += response.toDevice; });
        // Holds the Olm keys for the bare client. It uses that client's user and device ID, since
        // published device keys name both.
        OwnAccount account(m_bob.user.userId(), bare->deviceId());
        QJsonObject keys = *account.uploadBody(0, true);
        // Taken out of the body but kept, to be uploaded later as the second step.
        const QJsonObject oneTimeKeys = keys.take(QStringLiteral("one_time_keys")).toObject();
        // A server hands out the fallback key when no one-time key is left, which would let our
        // client open a session too early.
        keys.remove(QStringLiteral("fallback_keys"));
        await(keys_requests::upload(bare->transport(), keys));
        const auto ourDeviceKnowsIt = [&] {
            const QList<DeviceKeys> devices = m_crypto->machine().devices(m_bob.user.userId());
            return std::any_of(devices.begin(), devices.end(),
                               [&](const DeviceKeys &device) { return device.deviceId == bare->deviceId(); });
        };
        // Our client must have the device in its list before it sends, or it would neither share
        // the key with it nor tell it why not.
        QVERIFY(waitUntil(ourDeviceKnowsIt, 20000));
        // Gives the content of the first matching event. The sender is compared as well, so events
        // from other users do not count.
        const auto fromUs = [&](const QString &type) -> std::optional<QJsonObject> {
            for (const QJsonObject &event : std::as_const(received)) {
                if (event.value(QStringLiteral("type")) == type && event.value(QStringLiteral("sender")) == m_ours->userId())
                    return event.value(QStringLiteral("content")).toObject();
            }
            return std::nullopt;
        };

        weSend(m_ourRoom, QStringLiteral("while Bob's new device has no one-time key"));
        QVERIFY(waitUntil([&] { return fromUs(QStringLiteral("m.room_key.withheld")).has_value(); }, 20000));
        const QJsonObject withheld = *fromUs(QStringLiteral("m.room_key.withheld"));
        QCOMPARE(withheld.value(QStringLiteral("code")).toString(), QStringLiteral("m.no_olm"));
        QCOMPARE(withheld.value(QStringLiteral("room_id")).toString(), m_ourRoom);
        // Names our device's own key, so the receiver can tell which sender withheld the room key.
        QCOMPARE(withheld.value(QStringLiteral("sender_key")).toString(), m_crypto->machine().curve25519Key());
        // No Olm message from us may have come by now; this also makes sure that the one awaited
        // below belongs to the second send.
        QVERIFY(!fromUs(QStringLiteral("m.room.encrypted")));

        // The device keys are already on the server, so only the one-time keys kept back are sent.
        await(keys_requests::upload(bare->transport(), {{QStringLiteral("one_time_keys"), oneTimeKeys}}));
        // A new message is needed, as sending is what makes our client try the device again.
        weSend(m_ourRoom, QStringLiteral("once Bob's new device has its keys"));
        QVERIFY(waitUntil([&] { return fromUs(QStringLiteral("m.room.encrypted")).has_value(); }, 20000));
        const QJsonObject ciphertext = fromUs(QStringLiteral("m.room.encrypted"))->value(QStringLiteral("ciphertext")).toObject();
        // Olm ciphertext is keyed by the receiver's Curve25519 key, so this entry shows the
        // message was encrypted for this very account. It is not decrypted here.
        QVERIFY(ciphertext.contains(account.curve25519Key()));
        await(bare->logout());
    }

    // Carol joins later and leaves again: she reads only what was sent while
    // she was a member, and our session is replaced when she leaves.
    void aMemberReadsOnlyWhatWasSentWhileSheWasIn()
    {
        Party carol = loggedInReference(registerUser(QStringLiteral("carol")), QStringLiteral("carol"));
        // Sent before the invite and fetched through Bob, who supplies the encrypted form that
        // Carol is given later.
        const QJsonObject before = received(m_bob, m_ourRoom, weSend(m_ourRoom, QStringLiteral("before Carol")));

        await(m_ours->room(m_ourRoom)->admin().invite(carol.user.userId()));
        run(*carol.client, QStringLiteral("join"), {{QStringLiteral("roomId"), m_ourRoom}});
        // Our client shares the key with the members it knows, so her join must have arrived
        // before the next send.
        QVERIFY(waitUntil([&] { return hasMembership(*m_ours, m_ourRoom, carol.user.userId(), Membership::Join); }, 20000));

        const QString during = QStringLiteral("while Carol is here");
        const QString duringId = weSend(m_ourRoom, during);
        const QJsonObject read = received(carol, m_ourRoom, duringId);
        QCOMPARE(read.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), during);
        // Her key of the session starts after the earlier message.
        QCOMPARE(whyUndecryptable(carol, before.value(QStringLiteral("wire")).toObject()),
                 QStringLiteral("OLM_UNKNOWN_MESSAGE_INDEX"));
        // Read at Bob's side for its session ID, to compare with the session used after she
        // leaves.
        const QJsonObject duringAtBob = received(m_bob, m_ourRoom, duringId);

        run(*carol.client, QStringLiteral("leave"), {{QStringLiteral("roomId"), m_ourRoom}});
        // Without this wait the next message could still go out in the old session, whose key
        // Carol holds.
        QVERIFY(waitUntil([&] { return hasMembership(*m_ours, m_ourRoom, carol.user.userId(), Membership::Leave); }, 20000));
        const QString after = QStringLiteral("after Carol left");
        const QJsonObject afterAtBob = received(m_bob, m_ourRoom, weSend(m_ourRoom, after));
        QCOMPARE(afterAtBob.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), after);
        QVERIFY(afterAtBob.value(QStringLiteral("sessionId")).toString() != duringAtBob.value(QStringLiteral("sessionId")).toString());
        // She was never given the new session, so the failure is an unknown session and not an
        // unknown index.
        QCOMPARE(whyUndecryptable(carol, afterAtBob.value(QStringLiteral("wire")).toObject()),
                 QStringLiteral("MEGOLM_UNKNOWN_INBOUND_SESSION_ID"));
    }

    // Last: our client is replaced by a new one over the same store file.
    void aRestartedClientReadsOldAndNewMessages()
    {
        const QString old = QStringLiteral("said before our restart");
        const QString oldId = theySend(m_bob, m_ourRoom, old).value(QStringLiteral("eventId")).toString();
        // The message must be received and decrypted before the shutdown, so that both it and its
        // key can be found in the store afterwards.
        QVERIFY(ourMessage(*m_ours, m_ourRoom, oldId, old));
        const QString deviceId = m_ours->deviceId();
        // The old client is shut down and released before the same file is opened again, so two
        // clients never work on one store.
        await(m_ours->dispose());
        m_crypto.reset();
        m_ours.reset();

        // The same path and name as at first login; with another name the keys kept under the old
        // one would not be found.
        auto store = await(ClientStore::open(m_dir.filePath(QStringLiteral("ours.sqlite")), QStringLiteral("ours.sqlite")));
        m_ours = std::make_unique<MatrixClient>(QStringLiteral("ours.sqlite"), store);
        // Set before `init`, so encryption comes back with the client; `ClientCrypto::enable` is
        // not called a second time.
        m_ours->setCryptoInstaller(&ClientCrypto::install);
        m_ours->setHomeserver(testHomeserver());
        await(m_ours->init());
        // The same device ID shows that the session was resumed and no new login made, which would
        // have been a new device without the old keys.
        QCOMPARE(m_ours->deviceId(), deviceId);
        // Looked up once, without waiting, so the message has to be there as soon as `init` is
        // done.
        const std::optional<RoomEvent> restored = m_ours->room(m_ourRoom)->timeline().find(oldId);
        QVERIFY(restored && restored->body() == old);
        // Fetched again from the server, it is decrypted with the stored keys.
        const std::optional<RoomEvent> refetched = await(m_ours->room(m_ourRoom)->fetchEvent(oldId));
        QVERIFY(refetched && refetched->encryption);
        QCOMPARE(refetched->body(), old);

        // Reading a new message and answering it shows that both directions still work after the
        // restart, not just the stored history.
        const QString fresh = QStringLiteral("said after our restart");
        const QString freshId = theySend(m_bob, m_ourRoom, fresh).value(QStringLiteral("eventId")).toString();
        QVERIFY(ourMessage(*m_ours, m_ourRoom, freshId, fresh));
        const QString answer = QStringLiteral("answered after our restart");
        const QJsonObject heard = received(m_bob, m_ourRoom, weSend(m_ourRoom, answer));
        QCOMPARE(heard.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), answer);
    }
};

// Runs the tests on a QCoreApplication, which gives them an event loop without needing a display.
QTEST_GUILESS_MAIN(InteropE2eeTest)
#include "tst_interop_e2ee.moc"
