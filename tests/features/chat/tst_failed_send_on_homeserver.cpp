#include "conversation_test_support.h"

#include "features/chat/domain/chat_error.h"
#include "features/settings/presentation/providers/settings_provider.h"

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

    // A text over the server's event size limit is refused before anything
    // is shown or sent, in words a user reads, and stays in the composer;
    // a long text under the limit goes out.
    void aTextOverTheSizeLimitStaysInTheComposer_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a pasted book") << 100000 << true;
        QTest::newRow("just over") << 65000 << true;
        QTest::newRow("long but under") << 30000 << false;
    }
    void aTextOverTheSizeLimitStaysInTheComposer()
    {
        SKIP_WITHOUT_HOMESERVER();
        QFETCH(int, length);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        ChatSide alice(dir, QStringLiteral("limit-alice"), matrix::test::registerUser(QStringLiteral("alice")));
        ChatSide bob(dir, QStringLiteral("limit-bob"), matrix::test::registerUser(QStringLiteral("bob")));
        const QString roomId = sharedRoom(*bob.client, *alice.client);
        const std::shared_ptr<RoomMessages> messages = alice.timeline(roomId);
        QTRY_VERIFY(messages->isLoaded());
        const int before = messages->count();

        const QString text = QString(length, QLatin1Char('a'));
        const auto composer = alice.composer();
        composer->updateText(roomId, text);
        if (!refused) {
            await(composer->sendMessage(roomId));
            QCOMPARE(messages->at(0).body, text);
            QTRY_COMPARE_WITH_TIMEOUT(messages->at(0).status, MessageStatus::Sent, 30000);
            return;
        }
        try {
            await(composer->sendMessage(roomId));
            QFAIL("the send was not refused");
        } catch (const ChatError &error) {
            QCOMPARE(error.kind(), ChatError::Kind::TooLarge);
            QVERIFY2(error.message().startsWith(QStringLiteral("This message is too long to send")), qPrintable(error.message()));
        }
        QCOMPARE(messages->count(), before);
        QCOMPARE(composer->getState(roomId).text, text);
        // The settings that the send read are loaded before the store goes.
        QTRY_VERIFY(alice.container->read(settingsProvider)->isLoaded());
    }
};

QTEST_GUILESS_MAIN(FailedSendOnHomeserverTest)
#include "tst_failed_send_on_homeserver.moc"
