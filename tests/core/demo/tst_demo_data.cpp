/*
 * Checks that the built-in demo rooms and messages have fixed contents and agree with each other.
 * A room row repeats the text, sender and time of its newest message, and a reply repeats the text
 * and sender of the message it quotes, so changing a message means changing its copies too. The
 * lists are also expected to be shared between calls, not rebuilt.
 */
#include "core/demo/demo_data.h"

#include <QTest>

using namespace ostrel;

class DemoDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roomsAreTheFourDemoRows()
    {
        const auto &rooms = demoRooms();
        QStringList ids;
        int unread = 0;
        for (const auto &room : rooms) {
            ids << room.roomId;
            unread += room.unreadCount;
            QVERIFY(room.isMatrix() && room.isEncrypted);
            QVERIFY(!room.userId && !room.avatarUrl);
        }
        QCOMPARE(ids, (QStringList{"demo_general", "demo_project_alpha", "demo_alice", "demo_bob"}));
        // The sum over all four rows, so moving unread messages from one room to another would
        // still pass.
        QCOMPARE(unread, 8);
        // Compares addresses: each call must return a reference to the same list.
        QCOMPARE(&demoRooms(), &rooms);
    }

    // Each row previews its room's newest message.
    void roomRowsMatchTheirNewestMessage()
    {
        for (const auto &room : demoRooms()) {
            // Messages are ordered newest first, so the first is the one to preview. constFirst()
            // needs a non-empty list, so every demo room must have a message.
            const auto newest = demoMessagesForRoom(room.roomId).constFirst();
            QCOMPARE(room.lastMessagePreview, newest.body);
            QCOMPARE(room.lastMessageSender, newest.senderDisplayName);
            QCOMPARE(room.lastMessageTimestamp, newest.timestamp);
        }
    }

    void messagesAreNewestFirstWithTheirSenders_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<int>("count");

        QTest::newRow("general") << QStringLiteral("demo_general") << 6;
        QTest::newRow("project alpha") << QStringLiteral("demo_project_alpha") << 8;
        QTest::newRow("alice") << QStringLiteral("demo_alice") << 5;
        QTest::newRow("bob") << QStringLiteral("demo_bob") << 6;
    }

    void messagesAreNewestFirstWithTheirSenders()
    {
        QFETCH(QString, roomId);
        QFETCH(int, count);
        const auto messages = demoMessagesForRoom(roomId);
        QCOMPARE(messages.size(), count);
        // QList copies share their data until one is written to, so equal pointers mean that both
        // calls handed out one list.
        QCOMPARE(demoMessagesForRoom(roomId).constData(), messages.constData());
        for (int i = 0; i < messages.size(); ++i) {
            const auto &m = messages[i];
            QVERIFY(m.eventId.startsWith(QLatin1String("demo_")));
            QVERIFY(m.isTextMessage() && !m.isEncrypted);
            QCOMPARE(m.isOwn, m.senderId == demoUserId(QStringLiteral("demo")));
            // The comparison is strict: two messages of a room with the same timestamp would fail.
            if (i > 0)
                QVERIFY(m.timestamp < messages[i - 1].timestamp);
        }
    }

    // The two replies quote a message of their own room.
    void repliesQuoteTheirRoom()
    {
        int replies = 0;
        for (const auto &room : demoRooms()) {
            const auto messages = demoMessagesForRoom(room.roomId);
            for (const auto &m : messages) {
                // A quote has both a body and a sender name, or neither.
                QCOMPARE(m.replyToBody.has_value(), m.replyToSenderName.has_value());
                if (!m.replyToBody)
                    continue;
                ++replies;
                QVERIFY(std::any_of(messages.begin(), messages.end(), [&m](const MessageDisplay &quoted) {
                    return quoted.body == *m.replyToBody && quoted.senderDisplayName == *m.replyToSenderName;
                }));
            }
        }
        // Without this count the test would also pass if no message were a reply.
        QCOMPARE(replies, 2);
    }

    void otherRoomsHaveNoMessages()
    {
        QVERIFY(demoMessagesForRoom(QStringLiteral("demo_other")).isEmpty());
        // Room ids are matched with regard to case, and an unknown id gives an empty list.
        QVERIFY(demoMessagesForRoom(QStringLiteral("DEMO_GENERAL")).isEmpty());
        QVERIFY(demoMessagesForRoom(QStringLiteral("!room:example.org")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(DemoDataTest)
#include "tst_demo_data.moc"
