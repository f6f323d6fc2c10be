#include "conversation_test_support.h"

#include "features/chat/domain/chat_error.h"

#include <QTcpServer>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;

// A send while the homeserver cannot be reached: the message stays in the
// timeline, marked failed, with its text, and is sent once when retried.
// (The sender tries again for a minute before it gives up.)
class FailedSendOnHomeserverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFailedSendIsKeptAndRetriedOnce()
    {
        SKIP_WITHOUT_HOMESERVER();
        QTemporaryDir dir;
        ChatSide alice(dir, QStringLiteral("failed-send-alice"), matrix::test::registerUser(QStringLiteral("alice")));
        ChatSide bob(dir, QStringLiteral("failed-send-bob"), matrix::test::registerUser(QStringLiteral("bob")));
        const QString roomId = sharedRoom(*bob.client, *alice.client);
        const std::shared_ptr<RoomMessages> messages = alice.timeline(roomId);
        QTRY_VERIFY(messages->isLoaded());

        // The homeserver goes away mid-conversation.
        const QUrl homeserver = alice.client->homeserver();
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        alice.client->transport().setHomeserver(unreachable);

        const auto composer = alice.composer();
        composer->updateText(roomId, QStringLiteral("are you still there?"));
        try {
            await(composer->sendMessage(roomId));
            QFAIL("the send did not fail");
        } catch (const ChatError &error) {
            QCOMPARE(error.kind(), ChatError::Kind::SendFailed);
        }
        QCOMPARE(messages->at(0).status, MessageStatus::Failed);
        QCOMPARE(messages->at(0).body, QStringLiteral("are you still there?"));
        QVERIFY(messages->at(0).isOwn);

        alice.client->transport().setHomeserver(homeserver);
        await(alice.backend(roomId)->retrySend(roomId, messages->at(0).eventId));
        const std::shared_ptr<RoomMessages> seen = bob.timeline(roomId);
        const auto copies = [&seen] {
            int count = 0;
            for (const MessageDisplay &m : seen->messages())
                count += m.body == QLatin1String("are you still there?");
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(copies(), 1, 15000);
        QCOMPARE(messages->at(0).status, MessageStatus::Sent);
        // No second copy follows.
        QVERIFY(!QTest::qWaitFor([&] { return copies() > 1; }, 2000));
    }
};

QTEST_GUILESS_MAIN(FailedSendOnHomeserverTest)
#include "tst_failed_send_on_homeserver.moc"
