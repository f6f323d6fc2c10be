// Session clients and their manager against the stand-in service-node
// network: two identities talking both ways, envelopes that come back under
// other hashes, bad recipients, failed sends, a network that is down at
// start, and swarm items that are not messages.

#include "features/session/data/session_client_manager.h"
#include "features/session/data/session_crypto.h"
#include "features/session/data/session_message_codec.h"
#include "features/session/data/storage_api.h"

#include "features/accounts/account_test_support.h"
#include "matrix/matrix_test_support.h"
#include "features/session/service_node_network.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::session;
using ostrel::matrix::test::await;
using ostrel::session::test::ServiceNodeNetwork;

namespace {

// Keeps the order of the vector, so a comparison with a list checks the order of the messages as
// well as their text.
QStringList bodiesOf(const std::vector<SessionMessage> &messages)
{
    QStringList bodies;
    for (const SessionMessage &message : messages)
        bodies << message.body;
    return bodies;
}

// A plaintext from `sender` with a profile name, as peers send it.
QByteArray namedPlaintext(const QString &text, const QString &sender, const QString &name)
{
    // QJsonValue::toObject() returns a copy, so a change to an inner object does not reach the
    // outer one by itself. The three levels are taken out from the outside in and put back from
    // the inside out; without either insert the name would be missing from the result.
    QJsonObject document = QJsonDocument::fromJson(SessionMessageCodec::encode(text, sender)).object();
    QJsonObject content = document.value(QStringLiteral("content")).toObject();
    QJsonObject dataMessage = content.value(QStringLiteral("dataMessage")).toObject();
    dataMessage.insert(QStringLiteral("profile"), QJsonObject{{QStringLiteral("displayName"), name}});
    content.insert(QStringLiteral("dataMessage"), dataMessage);
    document.insert(QStringLiteral("content"), content);
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// The recovery phrase travels as the access token. The account ID comes from the same key pair, so
// phrase and ID agree here; the restore test breaks that agreement on purpose.
AccountModel sessionAccount(const SessionKeypair &keypair)
{
    AccountModel account;
    account.userId = SessionClientManager::accountUserIdOf(keypair.sessionId());
    account.accessToken = keypair.mnemonic();
    account.protocol = QStringLiteral("session");
    return account;
}

} // namespace

// Clients from located() are polled by hand, so a test decides when mail arrives. Clients started
// or restored by a manager poll on their own, and tests wait for their effects instead.
class SessionClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The network is started once for the whole class. If this check fails, Qt Test runs none of
    // the test functions.
    void initTestCase() { QVERIFY2(m_network.start(), "the stand-in service-node network did not start"); }
    // Runs before each test function and each data row, so errors and stopped nodes set up by one
    // test do not reach the next.
    void init() { QVERIFY(m_network.run(QStringLiteral("reset"))); }
    void cleanupTestCase() { m_network.stop(); }

    void exchangesMessagesBothWays()
    {
        const auto alice = located();
        const auto bob = located();
        QVERIFY(alice->isOnline() && bob->isOnline());
        // A spy counts from its construction on, so it is set up before the poll that should
        // deliver the message.
        QSignalSpy bobReceived(bob.get(), &SessionClient::messageReceived);

        const SessionSendResult sent = await(alice->sendMessage(bob->sessionId(), QStringLiteral("hello bob")));
        QVERIFY2(sent.sent(), qPrintable(sent.failure));
        QCOMPARE(alice->getConversations().size(), 1u);
        QCOMPARE(alice->getConversations()[0].unreadCount, 0); // an own message is never unread

        // Bob does not poll by himself here, so the one signal counted next comes from this poll.
        await(bob->poll());
        QCOMPARE(bobReceived.size(), 1);
        QCOMPARE(bodiesOf(bob->getMessages(alice->sessionId())), QStringList{"hello bob"});
        QCOMPARE(bob->getConversations()[0].unreadCount, 1);
        // The recipient is written with upper-case hex digits. Both messages are then found under
        // the ID as Alice's client writes it, so the spelling must not split the conversation in
        // two.
        QVERIFY(await(bob->sendMessage(alice->sessionId().toUpper().replace(0, 2, "05"), QStringLiteral("hi alice"))).sent());
        bob->markAsRead(alice->sessionId());
        QCOMPARE(bob->getConversations()[0].unreadCount, 0);
        // Messages come newest first: the reply stands before the greeting it answers.
        QCOMPARE(bodiesOf(bob->getMessages(alice->sessionId())), (QStringList{"hi alice", "hello bob"}));

        await(alice->poll());
        // Alice's list joins her own message, recorded when she sent it, with the one just
        // fetched. It must show the same order as Bob's.
        QCOMPARE(bodiesOf(alice->getMessages(bob->sessionId())), (QStringList{"hi alice", "hello bob"}));
        QCOMPARE(alice->getConversations()[0].unreadCount, 1);
        QVERIFY(!alice->getMessages(bob->sessionId())[0].isOutgoing);
        QVERIFY(alice->getMessages(bob->sessionId())[1].isOutgoing);

        // The mailbox may still hold "hello bob", so the count staying at 1 shows that a message
        // already seen is not announced again.
        await(bob->poll()); // nothing new, and nothing twice
        QCOMPARE(bobReceived.size(), 1);
    }

    // A slow node may store an envelope late, a peer may store it again:
    // each hash of the same envelope is one message, announced once.
    void countsAnEnvelopeOnceUnderSeveralHashes()
    {
        // Alice is only a key pair here. The envelope is stored through StorageApi directly, since
        // a client's send gives the test no way to store the same bytes twice.
        const auto bob = located();
        const SessionKeypair alice = SessionKeypair::generate();
        // Sealed once and stored twice, so both stored items carry identical bytes and only their
        // hashes can tell them apart.
        const QByteArray envelope = SessionCrypto::encryptForRecipient(
            SessionMessageCodec::encode(QStringLiteral("once"), alice.sessionId()), bob->keypair().x25519PublicKeyBytes());
        StorageApi storage(m_network.config());
        const ServiceNode node = m_network.node(m_network.swarmOf(bob->sessionId())[0]);
        const auto first = await(storage.storeMessage(envelope, node, bob->sessionId()));
        // The pause sets the two stores apart in time. The check that the hashes differ guards the
        // test itself: with equal hashes, one message would prove nothing about repeated
        // envelopes.
        QTest::qWait(5);
        const auto second = await(storage.storeMessage(envelope, node, bob->sessionId()));
        QVERIFY(first && second && *first != *second);

        QSignalSpy received(bob.get(), &SessionClient::messageReceived);
        // Both items wait in the mailbox, so this single poll must merge them; list, signal and
        // unread count are then checked separately, as each could count the copy.
        await(bob->poll());
        QCOMPARE(bodiesOf(bob->getMessages(alice.sessionId())), QStringList{"once"});
        QCOMPARE(received.size(), 1);
        QCOMPARE(bob->getConversations()[0].unreadCount, 1);
    }

    void refusesARecipientThatIsNotASessionId_data()
    {
        QTest::addColumn<QString>("recipient");
        // Cuts the two-character prefix and keeps the 64 hex digits of the key. The rows then
        // differ from a valid ID in one respect: "one digit short" has 2 + 63 = 65 characters and
        // "one digit long" 67 instead of 66.
        const QString key = SessionKeypair::generate().sessionId().mid(2);
        QTest::newRow("empty") << QString();
        QTest::newRow("one digit short") << QStringLiteral("05") + key.chopped(1);
        QTest::newRow("one digit long") << QStringLiteral("05") + key + QStringLiteral("0");
        QTest::newRow("wrong prefix") << QStringLiteral("06") + key;
        // The length and prefix are right and only the last character is outside the hex digits,
        // so a check of length and prefix alone would let this row through.
        QTest::newRow("not hexadecimal") << QStringLiteral("05") + key.chopped(1) + QStringLiteral("g");
        QTest::newRow("a Matrix id") << QStringLiteral("@bob:example.org");
    }

    void refusesARecipientThatIsNotASessionId()
    {
        QFETCH(QString, recipient);
        // The client is not initialised: the refusal has to come from the form of the recipient,
        // whatever the state of the network.
        const auto client = SessionClient::create(SessionKeypair::generate(), m_network.config());
        const SessionSendResult result = await(client->sendMessage(recipient, QStringLiteral("lost?")));
        QVERIFY(!result.sent());
        QVERIFY2(result.failure.contains(QStringLiteral("is not a Session ID")), qPrintable(result.failure));
        // A refused recipient leaves no conversation behind, unlike a failed store, which keeps
        // its message for a retry.
        QVERIFY(client->getConversations().empty());
    }

    // A failed send stays in its conversation as a failed unsent message,
    // until a retry sends it in its place.
    void reportsAFailedSendWithItsReason()
    {
        const auto alice = located();
        // An ID is enough for the recipient: the swarm is found from it, and no client needs to
        // read the message.
        const QString bob = SessionKeypair::generate().sessionId();
        // The swarm's nodes still name it, as the others do: the lookup
        // succeeds and every store fails.
        for (const QString &ip : m_network.swarmOf(bob))
            QVERIFY(m_network.run(QStringLiteral("error %1 store").arg(ip)));

        const SessionSendResult result = await(alice->sendMessage(bob, QStringLiteral("keep me")));
        QVERIFY(!result.sent());
        // The text is compared in full because it tells a failed store from a failed swarm lookup,
        // which would also leave the message unsent.
        QCOMPARE(result.failure, QStringLiteral("Failed to store message on any swarm node"));
        QCOMPARE(alice->getMessages(bob).size(), 1u);
        // A copy, so the unsent ID is still at hand after the retry has changed the message in the
        // conversation.
        const SessionMessage failed = alice->getMessages(bob).front();
        QCOMPARE(failed.delivery, SessionMessage::Delivery::Failed);
        // An unsent message is known by its unsent ID, which the retry takes; the hash is there
        // only once a node has stored it.
        QVERIFY(failed.unsentId && !failed.hash);
        QVERIFY(!alice->isOnline()); // no node it tried took it

        // Clears the store errors, so the same client can now reach the nodes that refused it.
        QVERIFY(m_network.run(QStringLiteral("reset")));
        QVERIFY(await(alice->retryMessage(bob, *failed.unsentId)).sent());
        // Still one message: the retry changed the failed entry and did not append a second one.
        QCOMPARE(alice->getMessages(bob).size(), 1u);
        QCOMPARE(alice->getMessages(bob).front().delivery, SessionMessage::Delivery::Stored);
        QVERIFY(alice->getMessages(bob).front().hash);
        QVERIFY(alice->isOnline());
        QVERIFY(!await(alice->retryMessage(bob, *failed.unsentId)).sent()); // sent once only
    }

    // The swarm known at start says nothing of later: polls that reach no
    // node mark the identity offline until one answers again.
    void marksAnOutageAfterTheStart()
    {
        const auto bob = located();
        // This poll settles the client as online before the spy is set up, so the spy counts only
        // the changes that follow.
        await(bob->poll());
        QVERIFY(bob->isOnline());
        QSignalSpy online(bob.get(), &SessionClient::onlineChanged);
        // The other nodes still name the same swarm.
        for (const QString &ip : m_network.swarmOf(bob->sessionId()))
            QVERIFY(m_network.run(QStringLiteral("error ") + ip));
        await(bob->poll());
        QVERIFY(!bob->isOnline());
        // A second failed poll finds the client already offline. The count stays at 1 because the
        // signal reports changes of state, not failed polls.
        await(bob->poll());
        QCOMPARE(online.size(), 1);

        QVERIFY(m_network.run(QStringLiteral("reset")));
        await(bob->poll());
        QVERIFY(bob->isOnline());
        // One change to offline and one back to online make 2.
        QCOMPARE(online.size(), 2);
    }

    void recoversWhenTheNetworkComesBackAfterAFailedStart()
    {
        // Seeds and nodes are both taken down, so the client can neither look up its swarm nor
        // reach a node directly.
        for (const QString &ip : m_network.seeds() + m_network.nodes())
            QVERIFY(m_network.run(QStringLiteral("down ") + ip));
        // The limit of 500 ms keeps the failing start short, as no node will answer.
        SessionClientManager manager(m_network.config(std::chrono::milliseconds(500)));
        // A start that reaches no node still yields a client, offline but alive, and that client
        // has to recover without another call to startClient.
        const auto bob = await(manager.startClient(SessionKeypair::generate()));
        QVERIFY(!bob->isOnline());
        QSignalSpy online(bob.get(), &SessionClient::onlineChanged);

        QVERIFY(m_network.run(QStringLiteral("reset")));
        // Alice is created after the reset and is not initialised; her first send has to find
        // Bob's swarm by itself.
        const auto alice = SessionClient::create(SessionKeypair::generate(), m_network.config());
        QVERIFY(await(alice->sendMessage(bob->sessionId(), QStringLiteral("you are back"))).sent());
        // Nobody polls Bob by hand here. His own polling must find the network again, and 30
        // seconds leave room for the pause between its attempts.
        QTRY_VERIFY_WITH_TIMEOUT(!bob->getMessages(alice->sessionId()).empty(), 30000);
        QVERIFY(bob->isOnline());
        // The spy was set up while Bob was offline, so the return is the single change it sees.
        QCOMPARE(online.size(), 1);
    }

    // A row holds only a label; the test turns it into the matching bad item, since the envelopes
    // depend on keys made afresh for each run.
    void skipsItemsThatAreNotMessages_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("not base64") << QStringLiteral("not base64");
        QTest::newRow("envelope too short") << QStringLiteral("too short");
        QTest::newRow("sealed to another identity") << QStringLiteral("wrong key");
        QTest::newRow("plaintext not JSON") << QStringLiteral("not JSON");
        QTest::newRow("JSON but not a chat message") << QStringLiteral("not a message");
        QTest::newRow("sender not a Session ID") << QStringLiteral("bad sender");
        QTest::newRow("answer not JSON") << QStringLiteral("garbage answer");
    }

    // Each bad item is skipped with a log line; the good message after it
    // still arrives, and the bad one is not fetched again.
    void skipsItemsThatAreNotMessages()
    {
        QFETCH(QString, item);
        const auto bob = located();
        const SessionKeypair alice = SessionKeypair::generate();
        const QString to = bob->sessionId();
        const QByteArray toBob = bob->keypair().x25519PublicKeyBytes();
        // Plaintext only. It is sealed to Alice's key for the "wrong key" row and to Bob's key for
        // the message that must arrive in every row.
        const QByteArray good = SessionMessageCodec::encode(QStringLiteral("good"), alice.sessionId());
        // The rows fail at successive stages: decoding, the length of the envelope, opening it,
        // parsing the JSON, the shape of the message and its sender. The short envelope is one
        // byte below SessionCrypto::overhead, just under the boundary.
        if (item == "not base64")
            QVERIFY(m_network.run(QStringLiteral("malformed ") + to));
        else if (item == "envelope too short")
            inject(to, QByteArray(SessionCrypto::overhead - 1, 'x'));
        else if (item == "wrong key")
            inject(to, SessionCrypto::encryptForRecipient(good, alice.x25519PublicKeyBytes()));
        else if (item == "not JSON")
            inject(to, SessionCrypto::encryptForRecipient("{\"type\":6,", toBob));
        else if (item == "not a message")
            inject(to, SessionCrypto::encryptForRecipient("{\"type\":6,\"content\":[]}", toBob));
        else if (item == "bad sender")
            inject(to, SessionCrypto::encryptForRecipient(SessionMessageCodec::encode("who?", "05zz"), toBob));
        else if (item == "garbage answer") {
            // Here the whole answer is bad, not one item. Every node of the swarm gives it, so it
            // does not matter which one the client asks, and it gets a poll of its own before the
            // reset.
            for (const QString &ip : m_network.swarmOf(to))
                QVERIFY(m_network.run(QStringLiteral("garbage %1 retrieve").arg(ip)));
            await(bob->poll());
            QVERIFY(m_network.run(QStringLiteral("reset")));
        }
        // Injected after the bad item, so it is delivered only if the client goes on past the item
        // it could not read.
        inject(to, SessionCrypto::encryptForRecipient(good, toBob));

        await(bob->poll());
        QCOMPARE(bob->getConversations().size(), 1u);
        QCOMPARE(bodiesOf(bob->getMessages(alice.sessionId())), QStringList{"good"});
        // The second poll must not bring the bad item back as a conversation; the single one left
        // is Alice's.
        await(bob->poll());
        QCOMPARE(bob->getConversations().size(), 1u);
    }

    // Items that are no message for this ID make one warning per poll, not
    // one each.
    void logsTheItemsSkippedInOnePollOnce()
    {
        const auto bob = located();
        const SessionKeypair alice = SessionKeypair::generate();
        const QByteArray toBob = bob->keypair().x25519PublicKeyBytes();
        // Three envelopes in Bob's mailbox are sealed to Alice's key, so he cannot open them. The
        // fourth opens but holds no message: two kinds of failure, 3 + 1 = 4 items, in one
        // warning.
        for (int i = 0; i < 3; ++i)
            inject(bob->sessionId(), SessionCrypto::encryptForRecipient(SessionMessageCodec::encode("x", alice.sessionId()),
                                                                        alice.x25519PublicKeyBytes()));
        inject(bob->sessionId(), SessionCrypto::encryptForRecipient("{\"type\":6,\"content\":[]}", toBob));
        // Created just before the poll, so warnings from the setup are not counted.
        const testing::WarningLog warnings;
        await(bob->poll());
        QCOMPARE(warnings.count(QStringLiteral("SessionClient")), 1);
        QVERIFY2(warnings.contains(QStringLiteral("Skipped 4 items that are no message for this ID, the first: injected-")),
                 qPrintable(warnings.all()));
    }

    // Outsized input is kept, never a crash: a 10 MB text arrives whole, a
    // 10,000-character name is cut to what a contact list shows.
    void keepsOutsizedMessagesAndCutsOutsizedNames()
    {
        // Thirty seconds instead of the default five, because a message of this size takes longer
        // to fetch and open.
        const auto bob = located(std::chrono::seconds(30));
        const QByteArray toBob = bob->keypair().x25519PublicKeyBytes();
        const SessionKeypair alice = SessionKeypair::generate();
        // 10 × 1024 × 1024 = 10,485,760 characters, one byte each in UTF-8, so the plaintext is
        // slightly larger than 10 MB once the JSON around it is added.
        const QString big(10 * 1024 * 1024, QLatin1Char('m'));
        inject(bob->sessionId(),
               SessionCrypto::encryptForRecipient(namedPlaintext(big, alice.sessionId(), QString(10000, 'n')), toBob));

        await(bob->poll());
        QCOMPARE(bob->getMessages(alice.sessionId()).size(), 1u);
        // Comparing the lengths shows that nothing was cut, and a failure prints two numbers
        // instead of the text.
        QCOMPARE(bob->getMessages(alice.sessionId())[0].body.size(), big.size());
        QCOMPARE(bob->getConversations()[0].displayName, QString(SessionClient::displayNameLimit, 'n'));
    }

    void restoresOneClientPerStoredAccount()
    {
        SessionClientManager manager(m_network.config());
        QSignalSpy changed(&manager, &SessionClientManager::clientsChanged);
        const SessionKeypair identity = SessionKeypair::generate();
        const AccountModel account = sessionAccount(identity);
        // The account is restored twice. The second call finds its ID already held, so there is
        // still one client and one clientsChanged signal.
        await(manager.restoreClient(account));
        await(manager.restoreClient(account));
        QCOMPARE(manager.clients().size(), 1u);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(manager.client(account.userId)->sessionId(), identity.sessionId());
        // Restoring may finish before the client has reached the network, so the online state is
        // waited for.
        QTRY_VERIFY(manager.client(account.userId)->isOnline());

        AccountModel wrongWord = sessionAccount(SessionKeypair::generate());
        // Replaces the first word, whose length is the position of the first space, with one that
        // is not in the word list. The phrase then yields no key pair.
        wrongWord.accessToken.replace(0, wrongWord.accessToken.indexOf(' '), QStringLiteral("notaword"));
        AccountModel otherIdentity = sessionAccount(SessionKeypair::generate());
        // A valid phrase under another identity's account ID. The restore must compare the ID
        // derived from the phrase with the stored one, or the client would run under the wrong
        // account.
        otherIdentity.accessToken = identity.mnemonic();
        await(manager.restoreClient(wrongWord));
        await(manager.restoreClient(otherIdentity));
        QCOMPARE(manager.clients().size(), 1u);

        // Holding the pointer keeps the client alive past its removal, so the test can see that it
        // was stopped and not merely dropped from the list.
        const auto restored = manager.client(account.userId);
        manager.removeClient(account.userId);
        QVERIFY(!manager.hasClients());
        const SessionSendResult afterwards = await(restored->sendMessage(identity.sessionId(), QStringLiteral("late")));
        QVERIFY(!afterwards.sent());
        manager.removeClient(account.userId); // an id no longer held
        // One signal for the first restore and one for the removal. The repeated restore, the two
        // refused accounts and the removal of an unknown ID add none.
        QCOMPARE(changed.size(), 2);
    }

    // A second client adopted under the same account replaces the first,
    // which stops: one poller per account.
    void adoptingUnderAHeldIdStopsThePreviousClient()
    {
        SessionClientManager manager(m_network.config());
        const SessionKeypair identity = SessionKeypair::generate();
        const QString userId = SessionClientManager::accountUserIdOf(identity.sessionId());
        // startClient only hands the client out; adoptClient is what registers it under an account
        // ID. Both clients here have the same identity but are separate objects.
        const auto first = await(manager.startClient(identity));
        manager.adoptClient(userId, first);
        const auto second = await(manager.startClient(identity));
        manager.adoptClient(userId, second);
        QCOMPARE(manager.clients().size(), 1u);
        // The refused send is the visible sign that the first client was stopped when the second
        // took its place.
        QVERIFY(!await(first->sendMessage(identity.sessionId(), QStringLiteral("x"))).sent());
        QCOMPARE(manager.client(userId), second);
    }

private:
    // Initialised, not polling: the test polls by hand. Its mailbox may be
    // read with its own key alone.
    std::shared_ptr<SessionClient> located(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const SessionKeypair identity = SessionKeypair::generate();
        // The owner is registered before the client exists, so its first request already finds the
        // key accepted. qFatal is used because QVERIFY returns without a value, which a function
        // returning a pointer cannot do.
        if (!m_network.own(identity))
            qFatal("the stand-in network took no owner");
        const auto client = SessionClient::create(identity, m_network.config(limit));
        await(client->initialize());
        return client;
    }

    // QVERIFY returns from this helper alone: a refused injection marks the test as failed, but
    // the calling test runs on.
    void inject(const QString &sessionId, const QByteArray &envelope) { QVERIFY(m_network.inject(sessionId, envelope)); }

    ServiceNodeNetwork m_network;
};

// A guiless main still provides the event loop that timers, network replies and await depend on.
QTEST_GUILESS_MAIN(SessionClientTest)
#include "tst_session_client.moc"
