// The Session protocol layer against the stand-in service-node network on
// loopback, over real TLS: discovery, swarms, store and retrieve between two
// identities, and the sound behaviour under each of the network's faults.

#include "features/session/data/session_crypto.h"
#include "features/session/data/session_error.h"
#include "features/session/data/session_message_codec.h"
#include "features/session/data/snode_api.h"
#include "features/session/data/storage_api.h"
#include "features/session/data/swarm_mailbox.h"
#include "features/session/data/swarm_sender.h"

#include "matrix/matrix_test_support.h"
#include "service_node_network.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace ostrel::session;
using ostrel::matrix::test::await;
using ostrel::session::test::ServiceNodeNetwork;

namespace {

// One identity's side of the network, as a Session client holds it.
// Its mailbox may be read with its own key alone.
struct Peer
{
    // `limit` becomes both the lookup and the storage time limit. A Peer gets a new random
    // identity, so tests share no mailbox although they share one network.
    explicit Peer(ServiceNodeNetwork &network, std::chrono::milliseconds limit = std::chrono::seconds(5))
        : keypair(SessionKeypair::generate()), snodes(network.config(limit)), storage(network.config(limit)),
          sender(snodes, storage), mailbox(snodes, storage, keypair)
    {
        // A failure here leaves only the constructor; the test records it and goes on with a
        // mailbox that is not bound to its key.
        QVERIFY(network.own(keypair));
    }

    // Encodes, seals and stores a text for `to`; the storage hash.
    QString send(const Peer &to, const QString &text)
    {
        // The order matters: the codec writes the sender's ID into the plaintext, and only then is
        // it sealed with the recipient's key. The swarm that stores the envelope sees just the
        // recipient's ID and the sealed bytes.
        const QByteArray envelope = SessionCrypto::encryptForRecipient(SessionMessageCodec::encode(text, keypair.sessionId()),
                                                                       to.keypair.x25519PublicKeyBytes());
        // A failed send comes out of await as a SessionError, which failureOf below can catch.
        return await(sender.send(envelope, to.keypair.sessionId()));
    }

    // The bodies of the new items, opened and decoded; each from `from`.
    QStringList receive(const Peer &from)
    {
        // No value means that no node answered; an empty list means that one did and had nothing
        // new. The tests need to tell these apart, so the first case becomes a text that no sent
        // message equals.
        const std::optional<std::vector<StoredMessage>> items = await(mailbox.fetchNew());
        if (!items)
            return {QStringLiteral("(no node answered)")};
        QStringList bodies;
        for (const StoredMessage &item : *items) {
            // Opening throws when the envelope was not sealed for this key, while a plaintext that
            // cannot be decoded only gives an empty optional, hence the check below.
            const auto message = SessionMessageCodec::decode(SessionCrypto::decryptIncoming(item.data, keypair), item.hash);
            if (!message || message->source != from.keypair.sessionId())
                return {QStringLiteral("(undecodable item %1)").arg(item.hash)};
            bodies << message->body;
        }
        return bodies;
    }

    // The order of the members counts: the sender and the mailbox are built from the ones above
    // them, and C++ initialises members as they are declared.
    SessionKeypair keypair;
    SnodeApi snodes;
    StorageApi storage;
    SwarmSender sender;
    SwarmMailbox mailbox;
};

// Runs `call` and gives the message of its SessionError, or a text that no real message equals.
// Comparing messages tells failures of the same kind apart.
template <typename Call>
QString failureOf(Call call)
{
    try {
        call();
    } catch (const SessionError &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

// Runs every test against one network that starts once, with a reset before each test function and
// each data row. Most tests make two peers, switch on a fault by command, and compare what bob
// receives with what alice sent. Faults have to be set after any step that needs a healthy
// network, such as the first lookup of a swarm.
class SessionNetworkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Starting is costly, so it is done once. If it fails here, Qt Test skips the test functions
    // instead of letting each run into its own time limit.
    void initTestCase() { QVERIFY2(m_network.start(), "the stand-in service-node network did not start"); }
    // Clears the faults and the ageing left by the test before, which may have ended early on a
    // failed check.
    void init() { QVERIFY(m_network.run(QStringLiteral("reset"))); }
    void cleanupTestCase() { m_network.stop(); }

    void deliversBetweenIdentitiesAndFollowsTheLastHash()
    {
        Peer alice(m_network);
        Peer bob(m_network);
        // Looking the swarm up beforehand is not required for fetching; it is done so that the
        // swarm can be compared with the network's own answer.
        QVERIFY(await(bob.mailbox.locate()));
        QCOMPARE(addressesOf(bob.mailbox.swarm()), m_network.swarmOf(bob.keypair.sessionId()));
        QCOMPARE(bob.receive(alice), QStringList());

        alice.send(bob, QStringLiteral("first"));
        const QString second = alice.send(bob, QStringLiteral("second, with ünïcode"));
        QCOMPARE(bob.receive(alice), (QStringList{"first", "second, with ünïcode"}));
        // The last hash is the one that storing returned for the newest item. The next fetch asks
        // for items after it, so the empty result below comes from that and not from deletion.
        QCOMPARE(bob.mailbox.lastHash(), second);

        QCOMPARE(bob.receive(alice), QStringList());
        alice.send(bob, QStringLiteral("third"));
        QCOMPARE(bob.receive(alice), QStringList{"third"});
        QCOMPARE(alice.receive(bob), QStringList()); // nothing was stored for alice
    }

    // A retrieve for bob's mailbox, well signed but by another key, reads
    // nothing; bob's own still does.
    void refusesAMailboxToAnotherKey()
    {
        // The Peer constructor has bound the mailbox to bob's key. Without that, the first key to
        // read would own it, and the stranger would be let in.
        Peer alice(m_network);
        Peer bob(m_network);
        alice.send(bob, QStringLiteral("for bob alone"));
        const QString bobId = bob.keypair.sessionId();
        const SessionKeypair stranger = SessionKeypair::generate();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Built by hand because StorageApi signs with the very identity whose mailbox it reads.
        // The time in the members must be the one that was signed, or the request would fail for a
        // bad signature instead of a foreign key.
        const QJsonObject params{
            {"pubkey", bobId},
            {"namespace", 0},
            {"timestamp", now},
            {"signature", QString::fromLatin1(stranger.sign("retrieve0" + QByteArray::number(now)).toBase64())},
            {"pubkey_ed25519", SessionKeypair::bytesToHex(stranger.ed25519PublicKeyBytes())}};
        const QByteArray request = QJsonDocument(QJsonObject{{"method", "retrieve"}, {"params", params}}).toJson();
        SessionHttpClient http(m_network.config());
        // Each node of the swarm is asked, since a client may turn to any of them.
        for (const QString &ip : m_network.swarmOf(bobId)) {
            const SessionHttpResponse answer = await(
                http.postJson(QUrl(m_network.node(ip).url() + "/storage_rpc/v1"), request, std::chrono::seconds(5)));
            QCOMPARE(answer.status, 401);
            QVERIFY2(!answer.body.contains("messages"), answer.body.constData());
        }
        // Bob reads last, which shows that the item was there all along and that the refused
        // attempts took nothing away.
        QCOMPARE(bob.receive(alice), QStringList{"for bob alone"});
    }

    // Items live for the time-to-live the sender gave them, fourteen days.
    void keepsItemsForTheirTimeToLive_data()
    {
        QTest::addColumn<int>("agedMinutes");
        QTest::addColumn<QStringList>("received");
        // Fourteen days are 20160 minutes, so the rows use 20159 and 20161. The minute on either
        // side leaves room for the time the test itself takes.
        QTest::newRow("a minute short of fourteen days") << 14 * 24 * 60 - 1 << QStringList{"kept"};
        QTest::newRow("a minute past") << 14 * 24 * 60 + 1 << QStringList();
    }

    void keepsItemsForTheirTimeToLive()
    {
        QFETCH(int, agedMinutes);
        QFETCH(QStringList, received);
        Peer alice(m_network);
        Peer bob(m_network);
        alice.send(bob, QStringLiteral("kept"));
        // The ageing applies to stored items, so it has to come after the send.
        QVERIFY(m_network.age(std::chrono::minutes(agedMinutes)));
        QCOMPARE(bob.receive(alice), received);
    }

    // Compact JSON, members in the network's order; "last_hash" only when known.
    // The envelope carries no replay guard: the same envelope stored again
    // (under another hash) is taken once.
    void aReplayedEnvelopeIsTakenOnce()
    {
        Peer alice(m_network);
        Peer bob(m_network);
        // Sealed once and kept, because sealing the same text again would give other bytes and so
        // a different envelope.
        const QByteArray envelope = SessionCrypto::encryptForRecipient(SessionMessageCodec::encode(QStringLiteral("once"), alice.keypair.sessionId()),
                                                                       bob.keypair.x25519PublicKeyBytes());
        const QString first = await(alice.sender.send(envelope, bob.keypair.sessionId()));
        QCOMPARE(bob.receive(alice), QStringList{"once"});
        // Puts the second store at a later millisecond than the first. The check below needs the
        // network to give it another hash.
        QTest::qWait(5);
        const QString replayed = await(alice.sender.send(envelope, bob.keypair.sessionId()));
        QVERIFY(replayed != first);
        // The last hash alone would let the copy through, as it is a newer item. The mailbox
        // therefore has to recognise the envelope itself.
        QCOMPARE(bob.receive(alice), QStringList());
        alice.send(bob, QStringLiteral("fresh"));
        // The skipped copy does not block the mailbox: what comes after it still arrives.
        QCOMPARE(bob.receive(alice), QStringList{"fresh"});
    }

    void sendsRequestsInTheNetworksFormat()
    {
        // The network keeps only the last request body of a node, so each check follows directly
        // on the request it looks at.
        SnodeApi snodes(m_network.config());
        StorageApi storage(m_network.config());
        const SessionKeypair bob = SessionKeypair::generate();
        const QString id = bob.sessionId();
        await(snodes.getServiceNodes());
        // Discovery has to begin with the first seed, or that seed would have no such request to
        // show. The list is flat: the members of nested objects follow the name of the object that
        // holds them.
        QCOMPARE(membersOf(m_network.seeds()[0]),
                 (QStringList{"method", "params", "active_only", "fields", "public_ip", "storage_port", "pubkey_x25519",
                              "pubkey_ed25519"}));

        const ServiceNode node = m_network.node(m_network.swarmOf(id)[0]);
        // The bytes 01 02 ff become "AQL/" in base64. The slash shows the standard alphabet; the
        // URL-safe one would write an underscore.
        QVERIFY(await(storage.storeMessage(QByteArray("\x01\x02\xff", 3), node, id)));
        QCOMPARE(membersOf(node.ip), (QStringList{"method", "params", "pubkey", "timestamp", "ttl", "namespace", "data"}));
        QJsonObject params = paramsOf(node.ip);
        QCOMPARE(params.value("pubkey").toString(), id);
        // Fourteen days in milliseconds: 14 * 86400 * 1000.
        QCOMPARE(params.value("ttl").toInteger(), 1209600000);
        QCOMPARE(params.value("data").toString(), QStringLiteral("AQL/"));
        // The request reads the clock itself, so the test allows a minute of difference.
        QVERIFY(qAbs(params.value("timestamp").toInteger() - QDateTime::currentMSecsSinceEpoch()) < 60000);

        const QStringList retrieveMembers{"method", "params", "pubkey", "namespace", "timestamp", "signature", "pubkey_ed25519"};
        QVERIFY(await(storage.retrieveMessages(bob, std::nullopt, node)).answered); // the node checks the signature
        QCOMPARE(membersOf(node.ip), retrieveMembers);
        // The quote inside the hash must be escaped in the JSON. Written as it is, it would end
        // the string early, and paramsOf would find no such value.
        QVERIFY(await(storage.retrieveMessages(bob, QStringLiteral("h\"1"), node)).answered);
        QCOMPARE(membersOf(node.ip), retrieveMembers + QStringList{"last_hash"});
        params = paramsOf(node.ip);
        QCOMPARE(params.value("last_hash").toString(), QStringLiteral("h\"1"));
        QCOMPARE(params.value("pubkey_ed25519").toString(), SessionKeypair::bytesToHex(bob.ed25519PublicKeyBytes()));
    }

    void discoverySkipsFailingSeedsAndKeepsItsList()
    {
        const QStringList seeds = m_network.seeds();
        // With the first seed unreachable and the second answering with an error, only the third
        // can supply the list. Both ways of failing must lead on to the next seed.
        QVERIFY(m_network.run("down " + seeds[0]));
        QVERIFY(m_network.run("error " + seeds[1]));
        SnodeApi snodes(m_network.config());
        QCOMPARE(addressesOf(await(snodes.getServiceNodes())), m_network.nodes());

        // The list is kept: no seed is asked again.
        QVERIFY(m_network.run("down " + seeds[2]));
        // The count is taken after the seed goes down and compared after the second call, so an
        // attempt to ask it again would show even if the failure were hidden.
        const int hits = m_network.command("hits " + seeds[2]).value("hits").toInt();
        QCOMPARE(addressesOf(await(snodes.getServiceNodes())), m_network.nodes());
        QCOMPARE(m_network.command("hits " + seeds[2]).value("hits").toInt(), hits);

        // A new SnodeApi has no list to fall back on, and by now all three seeds fail, which is
        // the one case that ends in an error.
        SnodeApi fresh(m_network.config());
        QCOMPARE(failureOf([&] { await(fresh.getServiceNodes()); }),
                 QStringLiteral("Failed to discover any service nodes from all seed nodes"));
    }

    // Down, failing and slow nodes are passed over, for storing and fetching.
    void skipsNodesThatFail_data()
    {
        // Each fault is a command with the node's address still to be filled in. The slow one has
        // to outlast the limit of 2000 ms that the test sets.
        QTest::addColumn<QString>("fault");
        QTest::newRow("down") << "down %1";
        QTest::newRow("answering 500") << "error %1";
        QTest::newRow("slower than the time limit") << "slow %1 5";
    }

    void skipsNodesThatFail()
    {
        QFETCH(QString, fault);
        const auto limit = std::chrono::milliseconds(2000);
        Peer alice(m_network, limit);
        Peer bob(m_network, limit);
        // Located before the faults, so that bob's fetch starts from a known swarm. Alice has
        // looked nothing up yet and meets the faults in her own lookup as well.
        QVERIFY(await(bob.mailbox.locate()));
        const QStringList swarm = m_network.swarmOf(bob.keypair.sessionId());
        // Two of the three nodes fail, and they are the first two in the network's order, so one
        // healthy node is left to store and to answer.
        QVERIFY(m_network.run(fault.arg(swarm[0])));
        QVERIFY(m_network.run(fault.arg(swarm[1])));

        QElapsedTimer timer;
        timer.start();
        alice.send(bob, QStringLiteral("around the faults"));
        // A slow node still stores what it was sent, after the sender gave
        // up on it: the same envelope may come back under several hashes.
        QStringList received = bob.receive(alice);
        QVERIFY(!received.isEmpty());
        received.removeDuplicates();
        QCOMPARE(received, QStringList{"around the faults"});
        // A node that failed stays in the swarm, as it may work again at the next fetch.
        QCOMPARE(bob.mailbox.swarm().size(), std::size_t(3));
        // Two slow nodes at 2 s each cost about 4 s in a pass, so storing and fetching take some 8
        // s, plus the lookup. The bound of 20 s leaves room for that, but not for repeated passes.
        QVERIFY2(timer.elapsed() < 20000, "every node was waited for in turn more than once");
    }

    void skipsMalformedItemsAndMovesPastThem()
    {
        Peer alice(m_network);
        Peer bob(m_network);
        const QString bobId = bob.keypair.sessionId();
        alice.send(bob, QStringLiteral("before"));
        // The malformed item goes between two good ones, so the test sees both that the earlier
        // text is kept and that the later one is still reached.
        QVERIFY(m_network.run("malformed " + bobId));
        const QString after = alice.send(bob, QStringLiteral("after"));
        QCOMPARE(bob.receive(alice), (QStringList{"before", "after"}));
        QCOMPARE(bob.mailbox.lastHash(), after);

        // A malformed item last in the answer still moves the last hash on,
        // so that it is not fetched again.
        QVERIFY(m_network.run("malformed " + bobId));
        // The fetch did succeed: a swarm that failed to answer would have given the "no node
        // answered" text instead of an empty list.
        QCOMPARE(bob.receive(alice), QStringList());
        QVERIFY(bob.mailbox.lastHash()->startsWith(QStringLiteral("malformed-")));
        alice.send(bob, QStringLiteral("later"));
        // The fetch now starts from the hash of the malformed item, and the network has to accept
        // that hash like any other.
        QCOMPARE(bob.receive(alice), QStringList{"later"});
    }

    void followsAChangedSwarm()
    {
        Peer alice(m_network);
        Peer bob(m_network);
        const QString bobId = bob.keypair.sessionId();
        // Makes the mailbox hold the old swarm. Without this, its first lookup would come after
        // the move and find the new one at once, and the refusal would never be met.
        QVERIFY(await(bob.mailbox.locate()));
        alice.send(bob, QStringLiteral("before the move"));
        const QStringList before = m_network.swarmOf(bobId);

        QVERIFY(m_network.run(QStringLiteral("reswarm")));
        const QStringList after = m_network.swarmOf(bobId);
        // If the move had kept the same nodes, the rest of the test would prove nothing.
        QVERIFY(after != before);
        alice.send(bob, QStringLiteral("after the move"));

        // The old swarm refuses (421); the mailbox looks its swarm up again.
        QCOMPARE(bob.receive(alice), (QStringList{"before the move", "after the move"}));
        // The mailbox replaces its swarm with the new one, so later fetches do not go through the
        // refusal again.
        QCOMPARE(addressesOf(bob.mailbox.swarm()), after);
    }

    // A swarm guessed from the node list may not be where the recipient
    // looks: the send fails and says so instead of reporting success.
    void refusesToSendToAGuessedSwarm()
    {
        Peer alice(m_network);
        Peer bob(m_network);
        // Storage nodes fail but the seeds do not: the node list can still be had, while every
        // request for a swarm goes wrong. This is the state in which a swarm is guessed.
        for (const QString &node : m_network.nodes())
            QVERIFY(m_network.run("error " + node));

        const SwarmLookup lookup = await(alice.snodes.getSwarm(bob.keypair.sessionId()));
        QVERIFY(lookup.isFallback);
        // The guess is computed from the node list and the ID alone, so the same input gives the
        // same nodes, in the same order.
        QCOMPARE(lookup.nodes, SnodeApi::deterministicSwarm(await(alice.snodes.getServiceNodes()), bob.keypair.sessionId()));
        QVERIFY(failureOf([&] { alice.send(bob, QStringLiteral("lost?")); }).contains(QStringLiteral("could not be looked up")));
        // The mailbox does not keep a guessed swarm either. Had it done so, the fetch after the
        // reset could go on asking the wrong nodes.
        QVERIFY(!await(bob.mailbox.locate()));
        QVERIFY(bob.mailbox.swarm().empty());

        QVERIFY(m_network.run(QStringLiteral("reset")));
        alice.send(bob, QStringLiteral("found"));
        QCOMPARE(bob.receive(alice), QStringList{"found"}); // the next fetch looks the swarm up again
    }

    void failsWhenNoSwarmNodeStores()
    {
        Peer alice(m_network);
        Peer bob(m_network);
        // Only the recipient's swarm is down; the other nodes can still answer a lookup.
        for (const QString &node : m_network.swarmOf(bob.keypair.sessionId()))
            QVERIFY(m_network.run("down " + node));
        // The lookup itself may land on the down nodes three times, and then
        // fails for its own reason.
        const QString failure = failureOf([&] { alice.send(bob, QStringLiteral("nowhere")); });
        // Both outcomes are right, depending on which nodes the lookup happens to ask, so the
        // message is checked against the two of them.
        QVERIFY2(failure == QStringLiteral("Failed to store message on any swarm node")
                     || failure.contains(QStringLiteral("could not be looked up")),
                 qPrintable(failure));
        // The ID is checked as such: its length of 5 is reported, although the envelope here is
        // not a sealed one either.
        QCOMPARE(failureOf([&] { await(alice.sender.send("envelope", QStringLiteral("05abc"))); }),
                 QStringLiteral("Not a Session ID: it has 5 characters, not 66"));
    }

    void refusesUntrustedCertificates_data()
    {
        // Each row changes only the source of trusted authorities; addresses and time limits stay
        // those of the working network.
        QTest::addColumn<QString>("caBundle");
        QTest::addColumn<QString>("because");
        QTest::newRow("another CA") << m_network.otherCaPath() << "SSL handshake failed";
        QTest::newRow("the system's CAs") << "" << "SSL handshake failed";
        QTest::newRow("a bundle that cannot be read") << "/nonexistent/ca.pem"
                                                      << "No certificate authorities could be read from /nonexistent/ca.pem";
    }

    void refusesUntrustedCertificates()
    {
        QFETCH(QString, caBundle);
        QFETCH(QString, because);
        SessionNetworkConfig config = m_network.config();
        config.caBundlePath = caBundle;
        SnodeApi snodes(config);
        // Discovery reports the same general failure for every cause, so this message cannot show
        // that the certificate was the reason. The plain HTTP request at the end does that.
        QCOMPARE(failureOf([&] { await(snodes.getServiceNodes()); }),
                 QStringLiteral("Failed to discover any service nodes from all seed nodes"));

        StorageApi storage(config);
        const ServiceNode node = m_network.node(m_network.nodes()[0]);
        // A retrieve that fails gives an answer marked as not answered and does not throw, so that
        // a caller can go on to the next node.
        QVERIFY(!await(storage.retrieveMessages(SessionKeypair::generate(), std::nullopt, node)).answered);
        SessionHttpClient http(config);
        // The lowest layer still carries the cause. The text is searched for and not compared
        // whole, because other words may stand around it.
        const QString failure = failureOf([&] { await(http.postJson(QUrl(node.url()), "{}", std::chrono::seconds(5))); });
        QVERIFY2(failure.contains(because), qPrintable(failure));
    }

    void disposingCancelsRequestsInFlight()
    {
        const QString seed = m_network.seeds()[0];
        QVERIFY(m_network.run("slow " + seed + " 4"));
        // Read before the request is made: the rise above this count is the sign that the request
        // has reached the seed.
        const int hitsBefore = m_network.command("hits " + seed).value("hits").toInt();
        SnodeApi snodes(m_network.config());
        // Starts as another kind, so that Cancelled at the end can only have come from the caught
        // error.
        SessionError::Kind kind = SessionError::Kind::Network;
        bool ended = false;
        // The captures live in the lambda object and the coroutine uses them after it is
        // suspended. That is why the lambda has a name and stays in scope instead of being called
        // as a temporary.
        auto discovery = [&]() -> QCoro::Task<> {
            try {
                co_await snodes.getServiceNodes();
            } catch (const SessionError &error) {
                kind = error.kind();
            }
            // Reached on success and on a SessionError alike, so `ended` says only that the wait
            // is over; `kind` says how.
            ended = true;
        };
        // A QCoro task starts running at once, up to its first wait. The task is kept in a
        // variable while the test watches the seed.
        auto task = discovery();
        // Disposed while the seed holds the request.
        QTRY_VERIFY_WITH_TIMEOUT(m_network.command("hits " + seed).value("hits").toInt() > hitsBefore, 15000);
        // The seed still holds the request here. If it had answered already, disposing would have
        // nothing to cancel.
        QVERIFY(!ended);
        snodes.dispose();
        // Two seconds are less than the lookup limit of five, so a request that merely ran into
        // its time limit would come too late to pass.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 2000);
        QCOMPARE(kind, SessionError::Kind::Cancelled);
    }

private:
    // Empty when the command fails or has no body to give; the comparisons that follow then fail
    // on an empty list or object.
    QString lastBodyOf(const QString &ip) { return m_network.command("last " + ip).value("body").toString(); }

    // The member names of the node's last request body, in their order.
    QStringList membersOf(const QString &ip)
    {
        // Blanks inside string values would count as well, so requests checked this way must carry
        // none; IDs, keys, hashes and base64 have none.
        const QString body = lastBodyOf(ip);
        if (body.contains(QLatin1Char(' ')) || body.contains(QLatin1Char('\n')))
            return {QStringLiteral("(not compact)")};
        // Works on the text because QJsonObject sorts its members and would lose the order sent.
        // For {"method":"x","params":{"pubkey":"05"}} it gives method, params, pubkey.
        static const QRegularExpression member(QStringLiteral("\"([a-z_0-9]+)\":"));
        QStringList names;
        for (const QRegularExpressionMatch &match : member.globalMatch(body))
            names << match.captured(1);
        return names;
    }

    // For values, where order does not matter. A body that is not JSON gives an empty object.
    QJsonObject paramsOf(const QString &ip)
    {
        return QJsonDocument::fromJson(lastBodyOf(ip).toUtf8()).object().value("params").toObject();
    }

    // Keeps the order of the nodes, so comparing two lists also compares the order in which they
    // are asked or listed.
    static QStringList addressesOf(const std::vector<ServiceNode> &nodes)
    {
        QStringList addresses;
        for (const ServiceNode &node : nodes)
            addresses << node.ip;
        return addresses;
    }

    // Shared by all test functions. Its destructor stops the child process too, should
    // cleanupTestCase not have done so.
    ServiceNodeNetwork m_network;
};

// The requests and the waiting need an event loop but no window, which the main without a GUI
// provides.
QTEST_GUILESS_MAIN(SessionNetworkTest)
#include "tst_session_network.moc"
