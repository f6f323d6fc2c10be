/*
 * Runs Megolm room encryption end to end between simulated devices of Alice, Bob and Carol. A test
 * lets one device send, which shares the room key through the server and returns the encrypted
 * event; the receiving device picks up the key on its next sync and is handed the event directly
 * to decrypt. Delaying that sync is how several tests produce missing keys. PairOn bundles the
 * server, the clock and the two devices a test starts from. The cases cover session reuse and
 * rotation, replayed or altered events, withheld keys and keys forwarded between devices.
 */
#include "homeserver_key_server.h"

#include <QJsonDocument>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

const QString roomId = QStringLiteral("!room:hs");

// The session id travels outside the ciphertext, so it can be read without any key. Tests compare
// two of these to tell whether the sender went on with a session or started a new one. An event
// without the field gives an empty string.
QString sessionOf(const RoomEvent &event)
{
    return event.content.value(QStringLiteral("session_id")).toString();
}

// Overload resolution on the server type picks the right way to get a user id, which lets PairOn
// stay one template. Here the server decides the full id, so tests must use pair.alice and the
// like, not a literal.
QString userNamed(HomeserverKeyServer &server, const QString &name)
{
    return server.registerUser(name);
}

QString userNamed(FakeKeyServer &, const QString &name)
{
    return QStringLiteral("@%1:hs").arg(name);
}

// Alice's and Bob's devices, in a room that both have joined, and Carol who
// may come: on the test homeserver, or on the stand-in for the cases where
// the server misbehaves on purpose.
template <typename Server>
struct PairOn
{
    // The initialisers rely on the declaration order of the members below: the server must exist
    // before users are named on it, and users and clock before the devices that take them.
    PairOn()
        : alice(userNamed(server, QStringLiteral("alice")))
        , bob(userNamed(server, QStringLiteral("bob")))
        , carol(userNamed(server, QStringLiteral("carol")))
        , a(server, alice, QStringLiteral("A"), now)
        , b(server, bob, QStringLiteral("B"), now)
    {
        // B learns Alice's device keys here, once A exists, so that B can later tell which device
        // sent an event. A device of Alice's created after this point stays unknown to B until B
        // meets her again.
        b.meet({alice});
    }

    // Milliseconds. Both devices are built on this clock, and a test moves time for them by adding
    // to it, as the rotation period test does.
    qint64 now = 1000;
    Server server;
    const QString alice;
    const QString bob;
    const QString carol;
    // Carol is left out. A test that wants her in the room passes a list of three names to send,
    // since membership is whatever list the sender is given.
    const QStringList members{alice, bob};
    TestDevice a;
    TestDevice b;
};

using Pair = PairOn<HomeserverKeyServer>;

} // namespace

class E2eeMegolmTest : public QObject
{
    Q_OBJECT

private slots:
    void sharedRoomKeyDecryptsTheSendersEvents()
    {
        // The skip has to come before Pair, whose constructor already registers users on the
        // homeserver.
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        const RoomEvent event = pair.a.send(roomId, pair.members, QStringLiteral("hello"));
        QCOMPARE(event.content.value(QStringLiteral("algorithm")).toString(), QStringLiteral("m.megolm.v1.aes-sha2"));
        QCOMPARE(event.content.value(QStringLiteral("sender_key")).toString(), pair.a->curve25519Key());
        QCOMPARE(event.content.value(QStringLiteral("device_id")).toString(), QStringLiteral("A"));
        QVERIFY(!event.content.contains(QStringLiteral("body")));

        const SyncCryptoResult sync = pair.b.sync();
        // One new session means one entry, and it must be the session the event names.
        QCOMPARE(sync.unlocked.size(), 1);
        QCOMPARE(sync.unlocked.first().session.sessionId, sessionOf(event));
        QCOMPARE(sync.toDevice.size(), 0); // the room key is the machine's own business

        const RoomDecryption result = pair.b->decryptRoomEvent(event);
        QVERIFY(result.isDecrypted());
        const DecryptedRoomEvent &decrypted = *result.decrypted;
        QCOMPARE(decrypted.event.type, QStringLiteral("m.room.message"));
        QCOMPARE(decrypted.event.body(), QStringLiteral("hello"));
        QCOMPARE(decrypted.event.eventId, event.eventId);
        QCOMPARE(decrypted.event.sender, pair.alice);
        // Indexes count from 0 within a session, so the first message of a new session has index
        // 0.
        QCOMPARE(decrypted.messageIndex, 0u);
        QCOMPARE(decrypted.sender.trust, SenderTrust::Unverified);
        QCOMPARE(decrypted.sender.deviceId, QStringLiteral("A"));
        // The verdict has three states: true for a verified device, false for a known but
        // unverified one, and no value when the sender's device is unknown. Comparing with a full
        // optional keeps false apart from absent.
        QCOMPARE(decrypted.sender.senderVerified(), std::optional<bool>(false));

        // The verdict follows the sending device's verification.
        pair.b->setDeviceVerified(pair.alice, QStringLiteral("A"), true);
        // Decrypting the same event again is allowed, and the verdict is worked out anew each time
        // instead of being kept from the first decryption.
        QCOMPARE(pair.b->decryptRoomEvent(event).decrypted->sender.senderVerified(), std::optional<bool>(true));

        // The sender reads its own event.
        QCOMPARE(readBody(pair.a, event), QStringLiteral("hello"));
    }

    void trustIsJudgedByTheSendingDeviceOnly()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        TestDevice a2(pair.server, pair.alice, QStringLiteral("A2"), pair.now);
        // A2 was created after Pair's constructor ran, so B has to fetch Alice's devices again
        // before it can mark A2 as verified.
        pair.b.meet({pair.alice});
        pair.b->setDeviceVerified(pair.alice, QStringLiteral("A2"), true); // another device of the sender
        const RoomEvent event = pair.a.send(roomId, pair.members, QStringLiteral("from A"));
        pair.b.sync();
        const SenderJudgement sender = pair.b->decryptRoomEvent(event).decrypted->sender;
        QCOMPARE(sender.deviceId, QStringLiteral("A"));
        QCOMPARE(sender.senderVerified(), std::optional<bool>(false));

        // Without any device keys of the sender, the flag is absent.
        TestDevice c(pair.server, pair.carol, QStringLiteral("C"), pair.now);
        const RoomEvent toCarol = pair.a.send(roomId, {pair.alice, pair.bob, pair.carol}, QStringLiteral("hi carol"));
        c.sync();
        QCOMPARE(c->decryptRoomEvent(toCarol).decrypted->sender.senderVerified(), std::nullopt);
    }

    // The relation must be copied next to the ciphertext, because a server that cannot decrypt the
    // event still has to group reactions and replies by it.
    void relationsStayInTheClear()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        pair.a.meet(pair.members);
        // Called for its effect of setting up the session that encryptRoomEvent uses next. The
        // returned key messages are dropped because nobody decrypts in this test. Unlike with
        // send, the members have to be met by hand first.
        pair.a->shareRoomKey(roomId, pair.members);
        const QJsonObject relation{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                   {QStringLiteral("event_id"), QStringLiteral("$target")},
                                   {QStringLiteral("key"), QStringLiteral("👍")}};
        const QJsonObject content =
            pair.a->encryptRoomEvent(roomId, QStringLiteral("m.reaction"), {{QStringLiteral("m.relates_to"), relation}});
        QCOMPARE(content.value(QStringLiteral("m.relates_to")).toObject(), relation);
    }

    // A message index of a session belongs to the event it was first decrypted for, identified by
    // event id and timestamp. The same pair may be decrypted again; the same ciphertext under
    // another id or time is a replay. The genuine event must therefore be read first, or a copy
    // would be the one remembered.
    void replaysAreRefused()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        const RoomEvent event = pair.a.send(roomId, pair.members, QStringLiteral("once"));
        pair.b.sync();
        QCOMPARE(readBody(pair.b, event), QStringLiteral("once"));
        QCOMPARE(readBody(pair.b, event), QStringLiteral("once")); // the same event again

        // Each copy differs from the original in one field, which shows that either difference
        // alone is enough for a refusal.
        RoomEvent otherId = event;
        otherId.eventId = QStringLiteral("$copy");
        RoomEvent otherTime = event;
        otherTime.originServerTs += 1;
        for (const RoomEvent &replay : {otherId, otherTime}) {
            const RoomDecryption result = pair.b->decryptRoomEvent(replay);
            QCOMPARE(result.failure, DecryptionFailure::Replayed);
            QCOMPARE(result.failureText(), QStringLiteral("unable to decrypt: replayed message"));
            // The key is already there, so no key that arrives later could change this result,
            // unlike a missing key.
            QVERIFY(!result.mayDecryptLater());
        }
    }

    // Each case alters one field of a fresh copy, so that the reported failure can be traced to
    // that field. B holds the key throughout.
    void eventsOfAnotherRoomOrAlteredAreRefused()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        const RoomEvent event = pair.a.send(roomId, pair.members, QStringLiteral("here"));
        pair.b.sync();

        // The room's session, presented as another room's: no key there.
        RoomEvent moved = event;
        moved.roomId = QStringLiteral("!elsewhere:hs");
        QCOMPARE(pair.b->decryptRoomEvent(moved).failure, DecryptionFailure::MissingKey);

        // The failure is a mismatch and not a missing key: the session is still found by room and
        // session id, and then its recorded sender key is compared with the one the event claims.
        RoomEvent otherSender = event;
        otherSender.content.insert(QStringLiteral("sender_key"), pair.b->curve25519Key());
        QCOMPARE(pair.b->decryptRoomEvent(otherSender).failure, DecryptionFailure::SenderKeyMismatch);

        RoomEvent corrupt = event;
        QString ciphertext = event.content.value(QStringLiteral("ciphertext")).toString();
        // The swap always yields a different character and stays within the base64 alphabet, so
        // the text still decodes. Character 20 falls in byte 15 of the message (20 * 6 / 8),
        // beyond the version and index fields at its start, so the damage hits the encrypted text
        // and not the message index.
        ciphertext[20] = ciphertext[20] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        corrupt.content.insert(QStringLiteral("ciphertext"), ciphertext);
        QCOMPARE(pair.b->decryptRoomEvent(corrupt).failure, DecryptionFailure::BadCiphertext);

        // The session and ciphertext are still the good ones, so the refusal rests on the
        // algorithm name alone.
        RoomEvent olm = event;
        olm.content.insert(QStringLiteral("algorithm"), QStringLiteral("m.olm.v1.curve25519-aes-sha2"));
        QCOMPARE(pair.b->decryptRoomEvent(olm).failure, DecryptionFailure::UnsupportedAlgorithm);
    }

    void aDeviceThatJoinsLaterCannotReadEarlierMessages()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        const RoomEvent before = pair.a.send(roomId, pair.members, QStringLiteral("before"));
        // Carol's device appears after the first message, so it gets the session's key from the
        // second send, at index 1. A Megolm ratchet runs forward only, which leaves index 0 out of
        // reach.
        TestDevice c(pair.server, pair.carol, QStringLiteral("C"), pair.now);
        const RoomEvent after = pair.a.send(roomId, {pair.alice, pair.bob, pair.carol}, QStringLiteral("after"));
        QCOMPARE(sessionOf(after), sessionOf(before)); // nobody left: the session goes on
        c.sync();

        QCOMPARE(readBody(c, after), QStringLiteral("after"));
        const RoomDecryption earlier = c->decryptRoomEvent(before);
        QCOMPARE(earlier.failure, DecryptionFailure::UnknownMessageIndex);
        // Worth retrying, since a copy of the same session that starts at an earlier index would
        // open the event.
        QVERIFY(earlier.mayDecryptLater());
        // B was given the session from index 0, and letting Carol in must not take that away.
        pair.b.sync();
        QCOMPARE(readBody(pair.b, before), QStringLiteral("before"));
    }

    void sessionsRotateAfterTheirMessageCount()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        // With a limit of 2, messages "1" and "2" use up the first session and "3" needs another.
        pair.a->setRoomEncryption(roomId, RoomEncryptionSettings::fromContent(
                                              {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                               {QStringLiteral("rotation_period_msgs"), 2}}));
        const RoomEvent first = pair.a.send(roomId, pair.members, QStringLiteral("1"));
        const RoomEvent second = pair.a.send(roomId, pair.members, QStringLiteral("2"));
        // Encrypting past the limit without sharing a new key is refused.
        QVERIFY_THROWS_EXCEPTION(MatrixError, pair.a->encryptRoomEvent(roomId, QStringLiteral("m.room.message"), {}));
        const RoomEvent third = pair.a.send(roomId, pair.members, QStringLiteral("3"));
        QCOMPARE(sessionOf(second), sessionOf(first));
        QVERIFY(sessionOf(third) != sessionOf(second));

        // A single sync brings the keys of both sessions, and the new one does not push out the
        // old.
        pair.b.sync();
        for (const RoomEvent &event : {first, second, third})
            QVERIFY(pair.b->decryptRoomEvent(event).isDecrypted());
    }

    void sessionsRotateAfterTheirPeriod()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        pair.a->setRoomEncryption(roomId, RoomEncryptionSettings::fromContent(
                                              {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                               {QStringLiteral("rotation_period_ms"), 60000}}));
        // The session starts at 1000. The second message goes out at 60999, when it is 59999 ms
        // old and still in use; the third at 61000, when its age equals the period of 60000. The
        // limit is thus inclusive: reaching it is enough to rotate.
        const RoomEvent first = pair.a.send(roomId, pair.members, QStringLiteral("1"));
        pair.now += 59999;
        const RoomEvent second = pair.a.send(roomId, pair.members, QStringLiteral("2"));
        pair.now += 1;
        const RoomEvent third = pair.a.send(roomId, pair.members, QStringLiteral("3"));
        QCOMPARE(sessionOf(second), sessionOf(first));
        QVERIFY(sessionOf(third) != sessionOf(second));
    }

    // Both rows expect the same outcome. The second leaves out the memberLeft call, so the sender
    // has to notice from the shorter member list that someone who holds the key is gone.
    void aMemberWhoLeftGetsNoNewKeys_data()
    {
        QTest::addColumn<bool>("toldOfLeave");
        QTest::newRow("told of the leave") << true;
        QTest::newRow("only missing from the members") << false;
    }

    void aMemberWhoLeftGetsNoNewKeys()
    {
        QFETCH(bool, toldOfLeave);
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        // Carol's device must exist before the first send, otherwise she would never hold the old
        // key and there would be no reason to rotate.
        TestDevice c(pair.server, pair.carol, QStringLiteral("C"), pair.now);
        const RoomEvent before = pair.a.send(roomId, {pair.alice, pair.bob, pair.carol}, QStringLiteral("all three"));
        if (toldOfLeave)
            pair.a->memberLeft(roomId, pair.carol);
        const RoomEvent after = pair.a.send(roomId, pair.members, QStringLiteral("carol gone"));
        QVERIFY(sessionOf(after) != sessionOf(before));

        // Carol syncs after both sends, so whatever was meant for her has arrived. That the second
        // event still lacks a key shows that none was sent to her.
        c.sync();
        QCOMPARE(readBody(c, before), QStringLiteral("all three"));
        QCOMPARE(readBody(c, after), QStringLiteral("unable to decrypt: missing key"));
        pair.b.sync();
        QCOMPARE(readBody(pair.b, after), QStringLiteral("carol gone"));
    }

    void aKeyThatArrivesLateUnlocksTheFailedEvents()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        const RoomEvent first = pair.a.send(roomId, pair.members, QStringLiteral("early"));
        const RoomEvent second = pair.a.send(roomId, pair.members, QStringLiteral("bird"));
        // The key already waits on the server, but B has not synced. Each failed attempt also
        // makes the machine remember the event under its session, and that record is what the next
        // sync reports.
        for (const RoomEvent &event : {first, second}) {
            const RoomDecryption result = pair.b->decryptRoomEvent(event);
            QCOMPARE(result.failure, DecryptionFailure::MissingKey);
            QVERIFY(result.mayDecryptLater());
        }

        const SyncCryptoResult sync = pair.b.sync();
        QCOMPARE(sync.unlocked.size(), 1);
        QCOMPARE(sync.unlocked.first().session.roomId, roomId);
        // The ids come back in the order in which decryption was tried, grouped under the one
        // session both events share.
        QCOMPARE(sync.unlocked.first().eventIds, QStringList({first.eventId, second.eventId}));
        QCOMPARE(readBody(pair.b, first), QStringLiteral("early"));
        QCOMPARE(readBody(pair.b, second), QStringLiteral("bird"));
    }

    // A device without a one-time key gets no room key but hears why, once;
    // a later message reaches it when its keys can be claimed. On the
    // stand-in, which keeps a device's keys back on purpose.
    void aDeviceWithoutOneTimeKeysIsToldAndReachedLater()
    {
        PairOn<FakeKeyServer> pair;
        TestDevice b2(pair.server, pair.bob, QStringLiteral("B2"), pair.now);
        // Entries have the form user|device, here "@bob:hs|B2". It has to be set before the first
        // send, which is when A tries to claim a key for B2.
        pair.server.keylessDevices.insert(pair.bob + QStringLiteral("|B2"));
        const RoomEvent first = pair.a.send(roomId, pair.members, QStringLiteral("first"));
        // Taking the notices also clears them. Sending them is left to the caller, so the test
        // delivers them itself further down.
        const ToDeviceMessages notices = pair.a->takeNoOlmNotices();
        QCOMPARE(notices.eventType, QStringLiteral("m.room_key.withheld"));
        // Bob's device B is absent because it did get the room key.
        QCOMPARE(notices.messages.value(pair.bob).keys(), QStringList{QStringLiteral("B2")});
        const QJsonObject notice = notices.messages.value(pair.bob).value(QStringLiteral("B2"));
        QCOMPARE(notice.value(QStringLiteral("code")).toString(), QStringLiteral("m.no_olm"));
        QCOMPARE(notice.value(QStringLiteral("session_id")).toString(), sessionOf(first));
        QCOMPARE(notice.value(QStringLiteral("sender_key")).toString(), pair.a->curve25519Key());
        // The notice goes to a device that could not be reached over Olm, so it must not contain
        // the key itself.
        QVERIFY(!notice.contains(QStringLiteral("session_key")));
        pair.server.send(pair.alice, notices);
        b2.sync();
        QCOMPARE(readBody(b2, first), QStringLiteral("unable to decrypt: key withheld (m.no_olm)"));

        pair.a.send(roomId, pair.members, QStringLiteral("still keyless"));
        QVERIFY(pair.a->takeNoOlmNotices().isEmpty()); // told once

        // From here a claim for B2 succeeds again, and the next send has to retry it instead of
        // treating B2 as given up.
        pair.server.keylessDevices.clear();
        const RoomEvent later = pair.a.send(roomId, pair.members, QStringLiteral("later"));
        b2.sync();
        QCOMPARE(readBody(b2, later), QStringLiteral("later"));
    }

    void aWithheldKeyIsReportedUntilItArrives()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        pair.a.meet(pair.members);
        // The test takes the steps of send one by one so that it can hold on to the key messages
        // and let the withheld notice reach B first.
        const ToDeviceMessages keys = pair.a->shareRoomKey(roomId, pair.members); // delivered late
        RoomEvent event;
        event.eventId = QStringLiteral("$secret");
        event.roomId = roomId;
        event.type = QStringLiteral("m.room.encrypted");
        event.sender = pair.alice;
        event.content = pair.a->encryptRoomEvent(roomId, QStringLiteral("m.room.message"),
                                                 {{QStringLiteral("body"), QStringLiteral("secret")}});
        // The notice is sent unencrypted. Its room and session id have to match the event for B to
        // connect the two, and its code ends up in the failure text.
        pair.server.sendPlain(pair.alice, QStringLiteral("A"), pair.bob, QStringLiteral("B"), QStringLiteral("m.room_key.withheld"),
                              {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                               {QStringLiteral("room_id"), roomId},
                               {QStringLiteral("session_id"), sessionOf(event)},
                               {QStringLiteral("sender_key"), pair.a->curve25519Key()},
                               {QStringLiteral("code"), QStringLiteral("m.unverified")}});
        pair.b.sync();
        const RoomDecryption withheld = pair.b->decryptRoomEvent(event);
        QCOMPARE(withheld.failure, DecryptionFailure::Withheld);
        QCOMPARE(withheld.failureText(), QStringLiteral("unable to decrypt: key withheld (m.unverified)"));

        pair.server.send(pair.alice, QStringLiteral("A"), keys);
        // An event that failed as withheld is remembered just like one with a missing key, so the
        // key that arrives afterwards unlocks it and replaces the notice.
        QCOMPARE(pair.b.sync().unlocked.first().eventIds, QStringList{event.eventId});
        QCOMPARE(readBody(pair.b, event), QStringLiteral("secret"));
    }

    // A2 asks its own verified devices for the key it lacks; A answers the
    // request of its own verified device only, and A2 withdraws the request
    // once the key came.
    void roomKeysAreRequestedFromAndForwardedToOwnVerifiedDevicesOnly()
    {
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        const RoomEvent event = pair.b.send(roomId, pair.members, QStringLiteral("for alice"));
        pair.a.sync();
        // A2 is created after Bob's message was sent, so Bob shared the key with A but not with
        // A2.
        TestDevice a2(pair.server, pair.alice, QStringLiteral("A2"), pair.now);
        pair.a.meet({pair.alice});
        a2.meet({pair.alice, pair.bob});
        // This failed decryption is what makes A2 want the key. The want outlives the empty result
        // below: once A is verified, the same call to keyRequestMessages returns the request.
        QCOMPARE(readBody(a2, event), QStringLiteral("unable to decrypt: missing key"));
        QVERIFY(a2->keyRequestMessages().isEmpty()); // no verified device to ask yet
        a2->setDeviceVerified(pair.alice, QStringLiteral("A"), true);
        const QList<ToDeviceMessages> requests = a2->keyRequestMessages();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().messages.value(pair.alice).keys(), QStringList{QStringLiteral("A")});
        // The content is kept so that the test can send it under different senders below.
        const QJsonObject request = requests.first().messages.value(pair.alice).value(QStringLiteral("A"));
        QCOMPARE(request.value(QStringLiteral("body")).toObject().value(QStringLiteral("session_id")).toString(),
                 sessionOf(event));

        // Not verified yet, and Bob is not Alice: both refused.
        pair.server.sendPlain(pair.alice, QStringLiteral("A2"), pair.alice, QStringLiteral("A"), QStringLiteral("m.room_key_request"), request);
        pair.a.sync();
        QVERIFY(pair.a->answerKeyRequests().isEmpty());
        // Verifying A2 does not revive the request refused above: the next answer is still empty,
        // although only Bob's request is new. A2 has to ask again.
        pair.a->setDeviceVerified(pair.alice, QStringLiteral("A2"), true);
        // The content is the one A2 wrote, so what must count is the user the request comes from,
        // not what it says about itself.
        pair.server.sendPlain(pair.bob, QStringLiteral("B"), pair.alice, QStringLiteral("A"), QStringLiteral("m.room_key_request"), request);
        pair.a.sync();
        QVERIFY(pair.a->answerKeyRequests().isEmpty());

        pair.server.sendPlain(pair.alice, QStringLiteral("A2"), pair.alice, QStringLiteral("A"), QStringLiteral("m.room_key_request"), request);
        pair.a.sync();
        const ToDeviceMessages answer = pair.a->answerKeyRequests();
        QCOMPARE(answer.messages.value(pair.alice).keys(), QStringList{QStringLiteral("A2")});
        pair.server.send(pair.alice, QStringLiteral("A"), answer);
        QCOMPARE(a2.sync().unlocked.first().eventIds, QStringList{event.eventId});

        const RoomDecryption result = a2->decryptRoomEvent(event);
        QCOMPARE(result.decrypted->event.body(), QStringLiteral("for alice"));
        // The key came by way of A and not from Bob's device itself, and the trust value keeps
        // that visible.
        QCOMPARE(result.decrypted->sender.trust, SenderTrust::Forwarded);
        QCOMPARE(result.decrypted->sender.senderVerified(), std::optional<bool>(false));
        // The same call that produced the request now produces its cancellation. The request_id
        // must be the same, or A could not tell which request is meant.
        const QList<ToDeviceMessages> withdrawal = a2->keyRequestMessages();
        QCOMPARE(withdrawal.size(), 1);
        const QJsonObject cancel = withdrawal.first().messages.value(pair.alice).value(QStringLiteral("A"));
        QCOMPARE(cancel.value(QStringLiteral("action")).toString(), QStringLiteral("request_cancellation"));
        QCOMPARE(cancel.value(QStringLiteral("request_id")), request.value(QStringLiteral("request_id")));
    }

    // A forwarded key claiming to be Carol's is taken only as the answer to
    // our own request and only from a verified device of ours: an intruder
    // device added to the account, or another user, cannot plant one.
    void forwardedKeysAreTakenOnlyAsAnswersFromOwnVerifiedDevices_data()
    {
        // The first row meets all three conditions and is accepted. Each other row breaks exactly
        // one of them: the verification, the request, then the user, so each condition is shown to
        // be necessary by itself.
        QTest::addColumn<bool>("requested");
        QTest::addColumn<bool>("fromOwnUser");
        QTest::addColumn<bool>("fromVerified");
        QTest::addColumn<bool>("taken");
        QTest::newRow("asked, from a verified own device") << true << true << true << true;
        QTest::newRow("asked, from an unverified own device") << true << true << false << false;
        QTest::newRow("not asked, from a verified own device") << false << true << true << false;
        QTest::newRow("asked, from another user's verified device") << true << false << true << false;
    }
    void forwardedKeysAreTakenOnlyAsAnswersFromOwnVerifiedDevices()
    {
        QFETCH(bool, requested);
        QFETCH(bool, fromOwnUser);
        QFETCH(bool, fromVerified);
        QFETCH(bool, taken);
        SKIP_WITHOUT_HOMESERVER();
        Pair pair;
        TestDevice a2(pair.server, pair.alice, QStringLiteral("A2"), pair.now);
        // A has to know the forwarder's device before it can be marked verified, and A2 needs A's
        // keys to encrypt to it. B already met Alice in Pair's constructor.
        pair.a.meet({pair.alice, pair.bob});
        a2.meet({pair.alice});
        TestDevice &forwarder = fromOwnUser ? a2 : pair.b;
        pair.a->setDeviceVerified(forwarder.userId(), forwarder.deviceId(), fromVerified);

        // Carol's event, whose key Alice never got from Carol.
        crypto::MegolmOutboundSession session;
        // The export must be taken before anything is encrypted. A session key starts at the
        // current index, so taken after the first message it would begin at 1 and could not open
        // the event at index 0.
        const QString exported = crypto::MegolmInboundSession::fromSessionKey(session.sessionKey()).exportAt(0);
        const QJsonObject plaintext{{QStringLiteral("type"), QStringLiteral("m.room.message")},
                                    {QStringLiteral("content"), QJsonObject{{QStringLiteral("body"), QStringLiteral("hi")}}},
                                    {QStringLiteral("room_id"), roomId}};
        RoomEvent event;
        event.eventId = QStringLiteral("$carol");
        event.roomId = roomId;
        event.type = QStringLiteral("m.room.encrypted");
        event.sender = pair.carol;
        event.content = {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                         {QStringLiteral("session_id"), session.sessionId()},
                         {QStringLiteral("ciphertext"), session.encrypt(QJsonDocument(plaintext).toJson())}};
        // As in the test above, the failed decryption is what counts as asking. Without it, A has
        // no open request when the forwarded key arrives.
        if (requested)
            QCOMPARE(pair.a->decryptRoomEvent(event).failure, DecryptionFailure::MissingKey);
        const QJsonObject forwarded{
            {QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
            {QStringLiteral("room_id"), roomId},
            {QStringLiteral("session_id"), session.sessionId()},
            {QStringLiteral("session_key"), exported},
            {QStringLiteral("sender_key"), QStringLiteral("carols-curve25519-key")},
            {QStringLiteral("sender_claimed_ed25519_key"), QStringLiteral("carols-ed25519-key")},
        };
        // The key travels encrypted over Olm, which ties it to the forwarding device. A can thus
        // judge the sender by its device and not by the keys claimed in the content.
        pair.server.send(forwarder.userId(), forwarder.deviceId(), forwarder->encryptToDevice(pair.alice, QStringLiteral("A"),
                                                              QStringLiteral("m.forwarded_room_key"), forwarded));
        QCOMPARE(!pair.a.sync().unlocked.isEmpty(), taken);
        // Checked after the sync as well, so that a refused key is shown to be neither reported
        // nor quietly stored.
        QCOMPARE(readBody(pair.a, event), taken ? QStringLiteral("hi") : QStringLiteral("unable to decrypt: missing key"));
    }
};

// No GUI is needed, just an event loop. The .moc include has to follow because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(E2eeMegolmTest)
#include "tst_e2ee_megolm.moc"
