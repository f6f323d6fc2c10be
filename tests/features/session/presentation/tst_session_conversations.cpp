// Session conversations in the room list and the chat screen against the
// stand-in service-node network: two profiles talking both ways, read state
// that follows only the room on screen, a restart that brings everything
// back from the local database, rooms served by the identity they belong
// to, failed sends kept for a retry, and the offline mark.

#include "app/protocol_registration.h"
#include "core/router/router_provider.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/presentation/providers/account_flows.h"
#include "features/chat/domain/chat_error.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/session/data/session_crypto.h"
#include "features/session/data/session_message_codec.h"
#include "features/session/presentation/providers/session_providers.h"
#include "features/session/presentation/providers/session_sign_in.h"
#include "features/settings/presentation/providers/settings_provider.h"

#include "features/session/service_node_network.h"
#include "features/rooms/domain/conversation_key.h"
#include "matrix/matrix_test_support.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;
using ostrel::matrix::test::waitUntil;
using session::SessionClient;
using session::SessionClientManager;
using session::SessionKeypair;

namespace {

AccountModel sessionAccount(const SessionKeypair &identity)
{
    return AccountModel{SessionClientManager::accountUserIdOf(identity.sessionId()), QStringLiteral("https://session.invalid"),
                        identity.mnemonic(), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("session"), true,
                        QDateTime::currentDateTime()};
}

QString roomOf(const SessionKeypair &contact)
{
    return QStringLiteral("sess_") + contact.sessionId();
}

QStringList bodiesOf(const std::shared_ptr<RoomMessages> &messages)
{
    QStringList bodies;
    for (const MessageDisplay &message : messages->messages())
        bodies << message.body;
    return bodies;
}

QStringList bodiesOf(const std::vector<session::SessionMessage> &messages)
{
    QStringList bodies;
    for (const session::SessionMessage &message : messages)
        bodies << message.body;
    return bodies;
}

// One program's state: its own database file and container, its
// identities restored as at start-up.
class Profile
{
public:
    Profile(const QString &databasePath, const session::SessionNetworkConfig &config) : m_container(containerOver(databasePath))
    {
        m_container->overrideWith(sessionClientManagerProvider, [config](Ref &ref) {
            return std::make_shared<SessionClientManager>(config, ref.read(ostrelDatabaseProvider));
        });
        registerProtocols(*m_container);
    }

    ~Profile()
    {
        // The settings the program reads at start are in: a read still under
        // way would go on in a container that is gone.
        const std::shared_ptr<SettingsNotifier> settings = m_container->read(settingsProvider);
        waitUntil([&] { return settings->isLoaded(); });
        m_screen.reset();
        manager()->disposeAll();
        m_container.reset();
        QTest::qWait(50); // the last writes
    }

    std::shared_ptr<SessionClient> signIn(const SessionKeypair &identity)
    {
        m_account = sessionAccount(identity).userId;
        await(manager()->restoreClient(sessionAccount(identity)));
        return manager()->client(m_account);
    }

    // The conversation key of the room of the identity signed in last.
    QString key(const QString &roomId) const { return ConversationKey::of(QStringLiteral("session"), m_account, roomId); }

    std::shared_ptr<SessionClientManager> manager() { return m_container->read(sessionClientManagerProvider); }
    ProviderContainer &container() { return *m_container; }
    std::shared_ptr<ChatBackend> backend(const QString &roomId) { return m_container->read(chatBackendProvider, key(roomId)); }
    std::shared_ptr<RoomMessages> timeline(const QString &roomId) { return m_container->read(timelineProvider, key(roomId)); }
    // The room on screen, as the conversation view opens and leaves it.
    void show(const QString &roomId)
    {
        m_screen.reset();
        if (!roomId.isEmpty()) {
            m_screen = std::make_unique<ChatRoom>(*m_container);
            m_screen->setRoomId(key(roomId));
        }
        QTest::qWait(10); // a screen leaves its room once the next one had its turn
    }

    std::optional<OstrelRoomSummary> row(const QString &roomId, const SessionKeypair &owner)
    {
        for (const OstrelRoomSummary &row : m_container->read(roomListProvider)->rooms()) {
            if (row.roomId == roomId && row.userId == sessionAccount(owner).userId)
                return row;
        }
        return std::nullopt;
    }

    int unread(const QString &roomId, const SessionKeypair &owner)
    {
        const std::optional<OstrelRoomSummary> found = row(roomId, owner);
        return found ? found->unreadCount : -1;
    }

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<ChatRoom> m_screen;
    QString m_account;
};

} // namespace

class SessionConversationsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY2(m_network.start(), "the stand-in service-node network did not start");
    }
    void init()
    {
        QVERIFY(m_network.run(QStringLiteral("reset")));
        m_alice = SessionKeypair::generate();
        m_bob = SessionKeypair::generate();
        m_carol = SessionKeypair::generate();
        // Each mailbox may be read with its own key alone.
        for (const SessionKeypair *identity : {&m_alice, &m_bob, &m_carol})
            QVERIFY(m_network.own(*identity));
    }
    void cleanupTestCase() { m_network.stop(); }

    // Each profile sees the other's conversation in its room list and chat
    // screen; only the room on screen is read.
    void exchangeBothWaysWithUnreadCounts()
    {
        Profile aliceProfile(path("alice"), m_network.config());
        Profile bobProfile(path("bob"), m_network.config());
        const auto alice = aliceProfile.signIn(m_alice);
        const auto bob = bobProfile.signIn(m_bob);
        QVERIFY(alice && bob);

        const std::shared_ptr<ChatBackend> toBob = aliceProfile.backend(roomOf(m_bob));
        QVERIFY(toBob);
        QVERIFY(toBob->supports(ChatCapability::SendText) && toBob->supports(ChatCapability::MarkAsRead));
        for (ChatCapability lacking : {ChatCapability::SendReply, ChatCapability::EditMessage, ChatCapability::SendReaction,
                                       ChatCapability::SendImage, ChatCapability::SendFile, ChatCapability::SetTyping})
            QVERIFY(!toBob->supports(lacking));
        const auto aliceTimeline = aliceProfile.timeline(roomOf(m_bob));
        await(toBob->sendText(aliceProfile.key(roomOf(m_bob)), QStringLiteral("hello bob")));
        QCOMPARE(bodiesOf(aliceTimeline), QStringList{"hello bob"});
        QVERIFY(aliceTimeline->at(0).isOwn);
        QCOMPARE(aliceTimeline->at(0).status, MessageStatus::Sent);
        QVERIFY(aliceTimeline->at(0).eventId.startsWith(QLatin1String("sess_msg_")));

        await(bob->poll());
        QVERIFY(waitUntil([&] { return bobProfile.unread(roomOf(m_alice), m_bob) == 1; }));
        QCOMPARE(bobProfile.row(roomOf(m_alice), m_bob)->lastMessagePreview, QStringLiteral("hello bob"));
        const auto bobTimeline = bobProfile.timeline(roomOf(m_alice)); // followed, not on screen
        QCOMPARE(bodiesOf(bobTimeline), QStringList{"hello bob"});
        QCOMPARE(bobTimeline->at(0).senderId, roomOf(m_alice));
        QCOMPARE(bobProfile.unread(roomOf(m_alice), m_bob), 1);
        bobProfile.show(roomOf(m_alice));
        QVERIFY(waitUntil([&] { return bobProfile.unread(roomOf(m_alice), m_bob) == 0; }));

        await(bobProfile.backend(roomOf(m_alice))->sendText(bobProfile.key(roomOf(m_alice)), QStringLiteral("hi alice")));
        await(alice->poll());
        QVERIFY(waitUntil([&] { return aliceProfile.unread(roomOf(m_bob), m_alice) == 1; }));
        QCOMPARE(bodiesOf(aliceTimeline), (QStringList{"hi alice", "hello bob"}));

        // A message into the room on screen is read at once.
        await(toBob->sendText(aliceProfile.key(roomOf(m_bob)), QStringLiteral("again")));
        await(bob->poll());
        QVERIFY(waitUntil([&] { return bodiesOf(bobTimeline).size() == 3; }));
        QCOMPARE(bob->getConversations().at(0).unreadCount, 0);
        bobProfile.show(QString());
        await(toBob->sendText(aliceProfile.key(roomOf(m_bob)), QStringLiteral("while away")));
        await(bob->poll());
        QVERIFY(waitUntil([&] { return bobProfile.unread(roomOf(m_alice), m_bob) == 1; }));
    }

    // After a restart the same conversations come back from the local
    // database, own messages and read state included; nothing counts as
    // unread again, not even an envelope stored once more under a new hash.
    // With the network down at start the rows say offline until it returns.
    void restartRestoresConversationsAndReadState()
    {
        const QString bobPath = path("bob");
        QByteArray envelope;
        {
            Profile aliceProfile(path("alice"), m_network.config());
            Profile bobProfile(bobPath, m_network.config());
            const auto alice = aliceProfile.signIn(m_alice);
            const auto bob = bobProfile.signIn(m_bob);
            QVERIFY(await(alice->sendMessage(m_bob.sessionId(), QStringLiteral("read one"))).sent());
            await(bob->poll());
            bobProfile.timeline(roomOf(m_alice));
            bobProfile.show(roomOf(m_alice));
            QVERIFY(waitUntil([&] { return bobProfile.unread(roomOf(m_alice), m_bob) == 0; }));
            bobProfile.show(QString());
            QVERIFY(await(bob->sendMessage(m_alice.sessionId(), QStringLiteral("own reply"))).sent());
            envelope = sealed(m_carol, m_bob, QStringLiteral("unread one"));
            inject(m_bob.sessionId(), envelope);
            await(bob->poll());
            QVERIFY(waitUntil([&] { return bobProfile.unread(roomOf(m_carol), m_bob) == 1; }));
        }

        for (const QString &ip : m_network.seeds() + m_network.nodes())
            QVERIFY(m_network.run(QStringLiteral("down ") + ip));
        Profile bobProfile(bobPath, m_network.config(std::chrono::milliseconds(500)));
        const auto bob = bobProfile.signIn(m_bob);
        QVERIFY(!bob->isOnline());
        QVERIFY(waitUntil([&] { return bobProfile.row(roomOf(m_carol), m_bob).has_value(); }));
        QVERIFY(bobProfile.row(roomOf(m_carol), m_bob)->accountOffline);
        QCOMPARE(bobProfile.unread(roomOf(m_alice), m_bob), 0);
        QCOMPARE(bobProfile.unread(roomOf(m_carol), m_bob), 1);
        QCOMPARE(bobProfile.row(roomOf(m_alice), m_bob)->lastMessagePreview, QStringLiteral("own reply"));
        const auto timeline = bobProfile.timeline(roomOf(m_alice));
        QCOMPARE(bodiesOf(timeline), (QStringList{"own reply", "read one"}));
        QVERIFY(timeline->at(0).isOwn && !timeline->at(1).isOwn);

        QVERIFY(m_network.run(QStringLiteral("reset")));
        inject(m_bob.sessionId(), envelope); // the same envelope, a new hash
        QVERIFY(waitUntil([&] { return bob->isOnline(); }, 30000));
        await(bob->poll());
        QVERIFY(waitUntil([&] { return !bobProfile.row(roomOf(m_carol), m_bob)->accountOffline; }));
        QCOMPARE(bobProfile.unread(roomOf(m_alice), m_bob), 0);
        QCOMPARE(bobProfile.unread(roomOf(m_carol), m_bob), 1);
        QCOMPARE(bob->getMessages(m_carol.sessionId()).size(), 1u);
        QCOMPARE(bodiesOf(timeline), (QStringList{"own reply", "read one"}));
    }

    // With two identities in one profile, each room goes to the identity
    // whose conversation it is: replies leave under that identity.
    void roomsGoToTheIdentityTheyBelongTo()
    {
        Profile profile(path("both"), m_network.config());
        const auto first = profile.signIn(m_alice);
        const auto second = profile.signIn(m_bob);
        Profile peerProfile(path("carol"), m_network.config());
        const auto carol = peerProfile.signIn(m_carol);
        QVERIFY(await(carol->sendMessage(m_bob.sessionId(), QStringLiteral("to the second"))).sent());
        await(second->poll());
        QVERIFY(waitUntil([&] { return profile.row(roomOf(m_carol), m_bob).has_value(); }));
        QVERIFY(!profile.row(roomOf(m_carol), m_alice));

        const auto timeline = profile.timeline(roomOf(m_carol));
        QCOMPARE(bodiesOf(timeline), QStringList{"to the second"});
        await(profile.backend(roomOf(m_carol))->sendText(profile.key(roomOf(m_carol)), QStringLiteral("from the second")));
        QVERIFY(first->getConversations().empty());
        QCOMPARE(bodiesOf(timeline), (QStringList{"from the second", "to the second"}));

        await(carol->poll());
        QCOMPARE(carol->getMessages(m_bob.sessionId()).size(), 2u);
        QCOMPARE(carol->getMessages(m_bob.sessionId())[0].source, m_bob.sessionId());
        QVERIFY(carol->getMessages(m_alice.sessionId()).empty());
    }

    // A send that fails stays in the conversation and the room list, marked
    // failed with its text, and the composer hears why. It is still there,
    // failed, after a restart, until a retry sends it or it is dropped; a
    // dropped one does not come back.
    void failedSendIsKeptForARetry()
    {
        const QString room = roomOf(m_carol);
        const auto failAtCarol = [&] {
            for (const QString &ip : m_network.swarmOf(m_carol.sessionId()))
                QVERIFY(m_network.run(QStringLiteral("error ") + ip));
        };
        failAtCarol();
        {
            Profile profile(path("alice"), m_network.config());
            profile.signIn(m_alice);
            const auto timeline = profile.timeline(room);
            try {
                await(profile.backend(room)->sendText(profile.key(room), QStringLiteral("keep me")));
                QFAIL("the send did not fail");
            } catch (const ChatError &error) {
                QCOMPARE(error.kind(), ChatError::Kind::SendFailed);
                QVERIFY2(error.message().startsWith(QLatin1String("Not sent: ")), qPrintable(error.message()));
            }
            QCOMPARE(bodiesOf(timeline), QStringList{"keep me"});
            QCOMPARE(timeline->at(0).status, MessageStatus::Failed);
            QVERIFY(timeline->at(0).isOwn);
            QVERIFY(waitUntil([&] { return profile.row(room, m_alice).has_value(); }));
            QCOMPARE(profile.row(room, m_alice)->lastMessagePreview, QStringLiteral("keep me"));
        }

        QVERIFY(m_network.run(QStringLiteral("reset")));
        {
            Profile profile(path("alice"), m_network.config());
            profile.signIn(m_alice);
            const auto timeline = profile.timeline(room);
            QCOMPARE(bodiesOf(timeline), QStringList{"keep me"});
            QCOMPARE(timeline->at(0).status, MessageStatus::Failed);
            QVERIFY(profile.row(room, m_alice).has_value());
            await(profile.backend(room)->retrySend(profile.key(room), timeline->at(0).eventId));
            QCOMPARE(bodiesOf(timeline), QStringList{"keep me"});
            QCOMPARE(timeline->at(0).status, MessageStatus::Sent);
            QVERIFY(timeline->at(0).eventId.startsWith(QLatin1String("sess_msg_")));

            failAtCarol();
            QVERIFY_THROWS_EXCEPTION(ChatError, await(profile.backend(room)->sendText(profile.key(room), QStringLiteral("drop me"))));
            QCOMPARE(bodiesOf(timeline), (QStringList{"drop me", "keep me"}));
            QVERIFY_THROWS_EXCEPTION(ChatError, await(profile.backend(room)->sendText(profile.key(room), QStringLiteral("retry me"))));
            profile.backend(room)->discardFailedSend(profile.key(room), timeline->at(1).eventId);
            QCOMPARE(bodiesOf(timeline), (QStringList{"retry me", "keep me"}));
        }

        Profile profile(path("alice"), m_network.config());
        profile.signIn(m_alice);
        const auto timeline = profile.timeline(room);
        QCOMPARE(bodiesOf(timeline), (QStringList{"retry me", "keep me"}));
        QCOMPARE(timeline->at(0).status, MessageStatus::Failed);
        QCOMPARE(timeline->at(1).status, MessageStatus::Sent);
    }

    // Signing out keeps what the identity had on this device: restored from
    // its phrase it finds its own sent messages and the read state again.
    // Only removing the account deletes them.
    void signOutKeepsTheConversationsAndRemovalDeletesThem()
    {
        Profile profile(path("alice"), m_network.config());
        const QString userId = SessionClientManager::accountUserIdOf(m_alice.sessionId());
        const auto signIn = [&] {
            await(signInSessionIdentity(profile.container(), m_alice, std::nullopt));
            return profile.manager()->client(userId);
        };
        const auto alice = signIn();
        QVERIFY(await(alice->sendMessage(m_bob.sessionId(), QStringLiteral("kept on this device"))).sent());
        inject(m_alice.sessionId(), sealed(m_bob, m_alice, QStringLiteral("read before")));
        await(alice->poll());
        alice->markAsRead(m_bob.sessionId());
        inject(m_alice.sessionId(), sealed(m_bob, m_alice, QStringLiteral("unread")));
        await(alice->poll());

        // The flows end the client of the active account's protocol.
        QVERIFY(waitUntil([&] { return profile.container().read(activeAccountProvider)->userId() == userId; }));
        QObject view;
        const auto flows = profile.container().read(accountFlowsProvider);
        const auto router = profile.container().read(routerProvider);
        flows->signOut(&view, userId);
        QVERIFY(waitUntil([&] { return router->location() == QStringLiteral("/login"); }));
        QVERIFY(!profile.manager()->client(userId));

        const auto restored = signIn();
        QCOMPARE(bodiesOf(restored->getMessages(m_bob.sessionId())),
                 (QStringList{"unread", "read before", "kept on this device"}));
        QCOMPARE(restored->getConversations().at(0).unreadCount, 1);

        QVERIFY(waitUntil([&] { return router->location() == QStringLiteral("/rooms"); }));
        flows->removeAccount(&view, userId);
        QVERIFY(waitUntil([&] { return router->location() == QStringLiteral("/login"); }));
        const auto database = profile.container().read(ostrelDatabaseProvider);
        QVERIFY(await(database->sessionDao().load(userId)).messages.empty());
        // Signed in again it has what the swarm still holds, not its own message.
        const auto fresh = signIn();
        QVERIFY(waitUntil([&] { return bodiesOf(fresh->getMessages(m_bob.sessionId())) == QStringList{"unread", "read before"}; }));
    }

private:
    QString path(const QString &name) const
    {
        return m_dir.filePath(QString::fromUtf8(QTest::currentTestFunction()) + QLatin1Char('_') + name + QStringLiteral(".sqlite"));
    }

    static QByteArray sealed(const SessionKeypair &from, const SessionKeypair &to, const QString &text)
    {
        return session::SessionCrypto::encryptForRecipient(session::SessionMessageCodec::encode(text, from.sessionId()),
                                                           to.x25519PublicKeyBytes());
    }

    void inject(const QString &sessionId, const QByteArray &envelope) { QVERIFY(m_network.inject(sessionId, envelope)); }

    session::test::ServiceNodeNetwork m_network;
    QTemporaryDir m_dir;
    // Each case's own identities and database files.
    SessionKeypair m_alice = SessionKeypair::generate();
    SessionKeypair m_bob = SessionKeypair::generate();
    SessionKeypair m_carol = SessionKeypair::generate();
};

QTEST_GUILESS_MAIN(SessionConversationsTest)
#include "tst_session_conversations.moc"
