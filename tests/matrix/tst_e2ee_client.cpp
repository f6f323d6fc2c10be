#include "matrix/api/room_requests.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/sending/room_sender.h"

#include "homeserver_fixture.h"

#include <QJsonDocument>

using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;
using namespace ostrel::matrix::test;

namespace {

bool isMessage(const RoomEvent &event, const QString &body)
{
    return event.type == QLatin1String("m.room.message") && event.body() == body;
}

bool hasJoined(MatrixClient &client, const QString &roomId, const QString &userId)
{
    const Room *room = client.room(roomId);
    const std::optional<RoomMember> member = room ? room->state().member(userId) : std::nullopt;
    return member && member->membership == Membership::Join;
}

} // namespace

// Two users with encryption on a real homeserver: keys published, an
// encrypted room, and messages each side decrypts.
class E2eeClientTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestUser m_aliceUser;
    TestUser m_bobUser;
    std::unique_ptr<MatrixClient> m_alice;
    std::unique_ptr<MatrixClient> m_bob;
    std::shared_ptr<ClientCrypto> m_aliceCrypto;
    std::shared_ptr<ClientCrypto> m_bobCrypto;

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_aliceUser = registerUser(QStringLiteral("alice"));
        m_bobUser = registerUser(QStringLiteral("bob"));
        m_alice = loggedInClient(m_dir, QStringLiteral("alice.sqlite"), m_aliceUser);
        m_bob = loggedInClient(m_dir, QStringLiteral("bob.sqlite"), m_bobUser);
        m_aliceCrypto = await(ClientCrypto::enable(*m_alice));
        m_bobCrypto = await(ClientCrypto::enable(*m_bob));
        await(m_aliceCrypto->maintain());
        await(m_bobCrypto->maintain());
    }

    void cleanupTestCase()
    {
        for (MatrixClient *client : {m_alice.get(), m_bob.get()}) {
            if (client)
                await(client->dispose());
        }
        await(PickleKeyStore::remove(QStringLiteral("alice.sqlite")));
        await(PickleKeyStore::remove(QStringLiteral("bob.sqlite")));
    }

    void messagesOfAnEncryptedRoomAreReadOnBothSides()
    {
        directory_requests::CreateRoomOptions options;
        options.encrypted = true;
        options.invite = QStringList{m_bobUser.userId()};
        const QString roomId = await(m_alice->createRoom(options));
        await(m_alice->waitForRoom(roomId, Membership::Join));
        await(m_bob->waitForRoom(roomId, Membership::Invite));
        await(m_bob->joinRoom(roomId));
        await(m_bob->waitForRoom(roomId, Membership::Join));
        QVERIFY(waitUntil([&] { return hasJoined(*m_alice, roomId, m_bobUser.userId()); }));
        QVERIFY(m_alice->room(roomId)->isEncrypted());

        const QString hello = QStringLiteral("the secret handshake");
        const QString sentId = await(m_alice->room(roomId)->sender().sendText(hello));
        QVERIFY(waitUntil([&] {
            const std::optional<RoomEvent> event = m_bob->room(roomId)->timeline().find(sentId);
            return event && isMessage(*event, hello);
        }));

        const QString reply = QStringLiteral("and the countersign");
        const QString replyId = await(m_bob->room(roomId)->sender().sendText(reply));
        QVERIFY(waitUntil([&] {
            const std::optional<RoomEvent> event = m_alice->room(roomId)->timeline().find(replyId);
            return event && isMessage(*event, reply);
        }));

        // What the server holds is ciphertext.
        HttpTransport transport;
        transport.setHomeserver(testHomeserver());
        transport.setAccessToken(m_bob->accessToken());
        const RoomEvent stored = await(room_requests::event(transport, roomId, sentId));
        QCOMPARE(stored.type, QStringLiteral("m.room.encrypted"));
        QVERIFY(!QJsonDocument(stored.content).toJson().contains(hello.toUtf8()));
    }
};

QTEST_GUILESS_MAIN(E2eeClientTest)
#include "tst_e2ee_client.moc"
