/*
 * Drives two reference clients, each logged in as a user registered for the run, through one
 * shared room on the test homeserver. initTestCase builds the shared state in a fixed order: both
 * logins, the room with its invitation, the join, then the wait for the new member. The
 * data-driven tests pick which party sends, take the event id from the sender's reply and ask the
 * other client for that very event. The last test has a client of its own, so killing its driver
 * leaves the two parties working.
 */
#include "interop/reference_client.h"
#include "matrix/homeserver_fixture.h"

#include <QJsonArray>
#include <QTest>

#include <csignal>
#include <memory>

using namespace ostrel::interop::test;
using namespace ostrel::matrix::test;

namespace {

// The unique_ptr makes a party movable but not copyable, which is why direction() hands out
// pointers to the two members.
struct Party
{
    TestUser user;
    std::unique_ptr<ReferenceClient> client;
};

} // namespace

// The harness of the interop tests against the test homeserver: two reference
// clients in an encrypted room read each other's messages and attachments.
class InteropReferenceSmokeTest : public QObject
{
    Q_OBJECT

private:
    Party m_alice;
    Party m_bob;
    QString m_roomId;

    // Logs in with the localpart and password that the registration gave back, not with `name`,
    // which goes to registerUser and labels the client.
    static Party loggedIn(const QString &name)
    {
        Party party{registerUser(name), std::make_unique<ReferenceClient>(name)};
        run(*party.client, QStringLiteral("login"),
            {{QStringLiteral("homeserver"), testHomeserver().toString()},
             {QStringLiteral("user"), party.user.localpart},
             {QStringLiteral("password"), party.user.password}});
        return party;
    }

    // The sender and the receiver of a data row.
    std::pair<Party *, Party *> direction(bool aliceSends)
    {
        return aliceSends ? std::pair{&m_alice, &m_bob} : std::pair{&m_bob, &m_alice};
    }

    // Waits on the receiver's side for one event and unwraps the "message" object of the reply. A
    // reply without it gives an empty object, so the callers' comparisons fail instead of
    // crashing.
    QJsonObject received(Party &receiver, const QString &eventId)
    {
        return run(*receiver.client, QStringLiteral("waitForMessage"),
                   {{QStringLiteral("roomId"), m_roomId}, {QStringLiteral("eventId"), eventId}})
            .value(QStringLiteral("message"))
            .toObject();
    }

    static void directions()
    {
        QTest::addColumn<bool>("aliceSends");
        QTest::newRow("alice to bob") << true;
        QTest::newRow("bob to alice") << false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase makes Qt Test leave out the test functions, so none of them meets
        // a party without a client.
        SKIP_WITHOUT_HOMESERVER();
        m_alice = loggedIn(QStringLiteral("alice"));
        m_bob = loggedIn(QStringLiteral("bob"));
        m_roomId = run(*m_alice.client, QStringLiteral("createRoom"),
                       {{QStringLiteral("invite"), QJsonArray{m_bob.user.userId()}}})
                       .value(QStringLiteral("roomId"))
                       .toString();
        run(*m_bob.client, QStringLiteral("join"), {{QStringLiteral("roomId"), m_roomId}});
        // Alice has to see Bob as joined before she sends: a room key goes to the devices of the
        // members the sender knows of at that moment.
        run(*m_alice.client, QStringLiteral("waitForMember"),
            {{QStringLiteral("roomId"), m_roomId}, {QStringLiteral("userId"), m_bob.user.userId()}});
    }

    void messagesAreDecryptedByTheOther_data() { directions(); }
    void messagesAreDecryptedByTheOther()
    {
        QFETCH(bool, aliceSends);
        auto [sender, receiver] = direction(aliceSends);
        const QString body = QStringLiteral("hello from ") + sender->client->name();
        const QJsonObject sent = run(*sender->client, QStringLiteral("sendText"),
                                     {{QStringLiteral("roomId"), m_roomId}, {QStringLiteral("body"), body}});

        const QJsonObject message = received(*receiver, sent.value(QStringLiteral("eventId")).toString());
        QCOMPARE(message.value(QStringLiteral("sender")).toString(), sender->user.userId());
        QVERIFY(message.value(QStringLiteral("encrypted")).toBool());
        // The same session id on both sides shows that the receiver decrypted with the very room
        // key the sender used.
        QCOMPARE(message.value(QStringLiteral("sessionId")), sent.value(QStringLiteral("sessionId")));
        QCOMPARE(message.value(QStringLiteral("content")).toObject().value(QStringLiteral("body")).toString(), body);
    }

    void attachmentsAreDecryptedByTheOther_data() { directions(); }
    void attachmentsAreDecryptedByTheOther()
    {
        QFETCH(bool, aliceSends);
        auto [sender, receiver] = direction(aliceSends);
        // The size asked for here, 150000 bytes, is what the decrypted file must have at the end;
        // the sender's reply also carries the hash to compare with.
        const QJsonObject sent = run(*sender->client, QStringLiteral("sendEncryptedFile"),
                                     {{QStringLiteral("roomId"), m_roomId}, {QStringLiteral("size"), 150000}});

        const QJsonObject content = received(*receiver, sent.value(QStringLiteral("eventId")).toString())
                                        .value(QStringLiteral("content"))
                                        .toObject();
        // In an encrypted room the attachment is described by "file", which holds the address
        // together with the key; a plain "url" would mean it was uploaded unencrypted.
        QVERIFY(!content.contains(QStringLiteral("url")));
        const QJsonObject file = content.value(QStringLiteral("file")).toObject();
        const QJsonObject plain = run(*receiver->client, QStringLiteral("downloadAndDecrypt"),
                                      {{QStringLiteral("file"), file}});
        QCOMPARE(plain.value(QStringLiteral("sha256")), sent.value(QStringLiteral("sha256")));
        QCOMPARE(plain.value(QStringLiteral("size")).toInt(), 150000);
    }

    // A refused request and a driver that dies both fail the call at once,
    // with the driver's word, instead of hanging the test.
    void failuresReachTheCaller()
    {
        ReferenceClient client(QStringLiteral("doomed"));
        // The client is used again below, so a refused command must fail only its own call and
        // leave the driver running.
        QVERIFY_THROWS_EXCEPTION(ReferenceClientError, await(client.call(QStringLiteral("no such command"))));

        // Started before the call and the kill, so the 20 seconds cover the whole way from the
        // request to the reported failure.
        QDeadlineTimer deadline(20000);
        // A QCoro task starts running when it is created, not when it is awaited, so the call is
        // already under way when the signal is sent.
        QCoro::Task<QJsonObject> pending =
            client.call(QStringLiteral("waitForMessage"), {{QStringLiteral("roomId"), m_roomId}});
        ::kill(pid_t(client.processId()), SIGKILL);
        // Written out instead of QVERIFY_THROWS_EXCEPTION because the text of the error is checked
        // too: it must say that the driver crashed.
        try {
            await(std::move(pending));
            QFAIL("the call outlived its driver");
        } catch (const ReferenceClientError &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(QStringLiteral("crashed")), error.what());
        }
        QVERIFY(!deadline.hasExpired());
    }
};

QTEST_GUILESS_MAIN(InteropReferenceSmokeTest)
#include "tst_interop_reference_smoke.moc"
