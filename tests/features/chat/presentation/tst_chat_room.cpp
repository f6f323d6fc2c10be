/*
 * Exercises the object behind an open conversation against a real provider container, with demo
 * timelines standing in for a server where messages are needed. A ChatRoom is created on the
 * container and given a room id; from then on it sets the shared timeline notifier's active room
 * and answers for the room's kind, title and highlight. Because that active room is shared by all
 * screens, the order in which screens come and go is tested as well. Two plain functions, for
 * media addresses and dropped files, are checked by tables without a room.
 */
#include "features/chat/domain/message_media.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"

#include "../../accounts/account_test_support.h"
#include "../loaded_container.h"
#include "database/database_test_support.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString demoRoom = QStringLiteral("demo_dates");

// The event id doubles as the body, and the id is what the jump tests compare.
MessageDisplay messageAt(const QString &eventId, const QDateTime &time)
{
    return MessageDisplay{.eventId = eventId, .senderId = QStringLiteral("@a:x"), .body = eventId,
                          .eventType = QStringLiteral("m.room.message"), .messageType = QStringLiteral("m.text"), .timestamp = time};
}

// Local time counted back from today, the same base the jump tests use for the date they ask for.
QDateTime daysAgo(int days, int hour)
{
    return QDateTime(QDate::currentDate().addDays(-days), QTime(hour, 0));
}

} // namespace

// The conversation view's state of one room: which room is the open one,
// which media a message may name, how dropped files are typed, and where a
// jump to a date lands.
class ChatRoomTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    std::unique_ptr<ProviderContainer> m_container;

    std::shared_ptr<TimelineNotifier> timelines() { return m_container->read(timelineNotifierProvider); }

private Q_SLOTS:
    void init()
    {
        m_container = loadedContainerIn(m_directory);
    }

    // The rooms in these tests are local to their test function, so they are gone before the
    // container they refer to is ended.
    void cleanup() { endContainer(m_container); }

    // Leaving room A for room B: A's screen goes after B's came, or before;
    // either way B stays the open room once A's late reset has run.
    void leavingARoomLeavesTheNextOneOpen_data()
    {
        QTest::addColumn<bool>("nextFirst");
        QTest::newRow("next screen made first") << true;
        QTest::newRow("previous screen gone first") << false;
    }

    void leavingARoomLeavesTheNextOneOpen()
    {
        QFETCH(bool, nextFirst);
        auto first = std::make_unique<ChatRoom>(*m_container);
        first->setRoomId(QStringLiteral("!a:x"));
        // The room becomes the active one within the call itself; only giving it up is put off.
        QCOMPARE(timelines()->activeRoomId(), QStringLiteral("!a:x"));
        std::unique_ptr<ChatRoom> second;
        if (nextFirst)
            second = std::make_unique<ChatRoom>(*m_container);
        // In either order room B is set in the same task in which A's screen goes, before A's
        // put-off reset can run. That reset must then leave the active room alone, because it is
        // no longer A.
        first.reset();
        if (!nextFirst)
            second = std::make_unique<ChatRoom>(*m_container);
        second->setRoomId(QStringLiteral("!b:x"));
        QTRY_COMPARE(timelines()->activeRoomId(), QStringLiteral("!b:x"));

        second.reset();
        QCOMPARE(timelines()->activeRoomId(), QStringLiteral("!b:x")); // not before the current task ends
        QTRY_COMPARE(timelines()->activeRoomId(), QString());
    }

    void aScreenGivenAnotherRoomOpensIt()
    {
        ChatRoom room(*m_container);
        room.setRoomId(ConversationKey::of("telegram", "tg_7", "tg_1"));
        const QString session = ConversationKey::of("session", "sess_05me", "sess_2");
        room.setRoomId(session);
        // Lets work queued by the first room run, so that a late effect of it would show in the
        // checks below.
        QCoreApplication::processEvents();
        QCOMPARE(timelines()->activeRoomId(), session);
        QCOMPARE(room.kind(), QStringLiteral("session"));
        QCOMPARE(room.title(), QStringLiteral("Session Chat"));
        QVERIFY(room.isEncrypted());
    }

    // In demo mode every room takes the demo layout, whatever its prefix.
    void demoModeTakesEveryRoom()
    {
        // Switched on before the room id is set. "tg_404" is a name that could pass for another
        // network's, yet the room must come out as a demo room and as loaded, though no messages
        // were set for it.
        m_container->read(isDemoModeProvider)->enable();
        ChatRoom room(*m_container);
        room.setRoomId(QStringLiteral("tg_404"));
        QCOMPARE(room.kind(), QStringLiteral("demo"));
        QCOMPARE(room.title(), QStringLiteral("Demo Chat"));
        QVERIFY(!room.isEncrypted());
        QVERIFY(room.isLoaded());
    }

    // Only Matrix content addresses are fetched; a path or another host in
    // a message is never read.
    void mediaComesOnlyFromContentAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("content address") << "mxc://example.org/abc" << true;
        QTest::newRow("absolute path") << "/etc/passwd" << false;
        QTest::newRow("windows path") << "C:\\Users\\me\\secret.png" << false;
        // The literal reads mxc:\\x\y once the escapes are resolved. It begins with the right
        // scheme, so a check for "mxc:" alone would let it through.
        QTest::newRow("backslash") << "mxc:\\\\x\\y" << false;
        QTest::newRow("web address") << "https://tracker.example/pixel.png" << false;
        QTest::newRow("file address") << "file:///etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
    }

    void mediaComesOnlyFromContentAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        const QUrl homeserver(QStringLiteral("https://hs.example"));
        // Asks for a 96 by 96 picture, which is why a thumbnail address is expected.
        const std::optional<QString> source = messageMediaAddress(address, homeserver, 96, 96);
        QCOMPARE(source.has_value(), fetched);
        if (fetched)
            QVERIFY(source->startsWith(QStringLiteral("https://hs.example/_matrix/client/v1/media/thumbnail/")));
        // Without an account nothing is fetched at all.
        QVERIFY(!messageMediaAddress(address, QUrl(), 96, 96));
    }

    void droppedFilesAreTypedByName_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QList<DroppedFile>>("files");
        // The flag tells whether a file counts as an image. The two files must also keep the order
        // in which they were dropped.
        QTest::newRow("image and document in drop order")
            << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.pdf")}
            << QList<DroppedFile>{{"/tmp/a.png", true}, {"/tmp/b.pdf", false}};
        QTest::newRow("upper-case extension") << QList<QUrl>{QUrl::fromLocalFile("/tmp/c.JPG")} << QList<DroppedFile>{{"/tmp/c.JPG", true}};
        QTest::newRow("no extension") << QList<QUrl>{QUrl::fromLocalFile("/tmp/notes")} << QList<DroppedFile>{{"/tmp/notes", false}};
        QTest::newRow("unknown extension") << QList<QUrl>{QUrl::fromLocalFile("/tmp/x.zzzq")} << QList<DroppedFile>{{"/tmp/x.zzzq", false}};
        // Left out although its name ends in .png: only local files are taken.
        QTest::newRow("web address left out") << QList<QUrl>{QUrl("https://example.org/a.png")} << QList<DroppedFile>{};
    }

    void droppedFilesAreTypedByName()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QList<DroppedFile>, files);
        // No test creates these files, so the answer has to come from the name and not from the
        // content.
        QCOMPARE(droppedFiles(urls), files);
    }

    // Days given as days before today; the messages at 10:00 and 18:00.
    void jumpToDateLandsOnTheDaysFirstMessage_data()
    {
        QTest::addColumn<int>("daysBack");
        QTest::addColumn<QString>("highlighted");
        // With messages on days 3 and 5 before today, day 4 has none and moves forward to day 3,
        // not back to day 5. Day 30 moves forward to day 5 in the same way. After day 3 nothing
        // follows, so the jump falls back to the newest message.
        QTest::newRow("a day with messages: its first") << 3 << "three-morning";
        QTest::newRow("a day without: the next one's first") << 4 << "three-morning";
        QTest::newRow("before everything: the oldest") << 30 << "five";
        QTest::newRow("after everything: the newest") << 1 << "three-evening";
    }

    void jumpToDateLandsOnTheDaysFirstMessage()
    {
        QFETCH(int, daysBack);
        QFETCH(QString, highlighted);
        m_container->read(isDemoModeProvider)->enable();
        // Given newest first, the order in which the timeline holds its messages.
        timelines()->setDemoTimeline(demoRoom, {messageAt(QStringLiteral("three-evening"), daysAgo(3, 18)),
                                                messageAt(QStringLiteral("three-morning"), daysAgo(3, 10)),
                                                messageAt(QStringLiteral("five"), daysAgo(5, 10))});
        ChatRoom room(*m_container);
        room.setRoomId(demoRoom);
        room.jumpToDate(QDate::currentDate().addDays(-daysBack));
        QTRY_COMPARE(room.highlightedEventId(), highlighted);
        // Rows count from the newest message. With three rows "five" is at 3 - 1 - 0 = 2,
        // "three-morning" at 1 and "three-evening" at 0.
        QCOMPARE(room.highlightedRow(), room.messages()->rowCount() - 1 - (highlighted == "five" ? 0 : highlighted == "three-morning" ? 1 : 2));
    }

    void jumpToDateInAnEmptyRoomSaysSo()
    {
        m_container->read(isDemoModeProvider)->enable();
        timelines()->setDemoTimeline(demoRoom, {});
        ChatRoom room(*m_container);
        room.setRoomId(demoRoom);
        // Set up before the jump, so that the signal is counted even if it comes during the call.
        QSignalSpy none(&room, &ChatRoom::noMessagesForDate);
        room.jumpToDate(QDate::currentDate());
        QVERIFY(none.wait(5000));
        QCOMPARE(room.highlightedEventId(), QString());
    }

    // Without a cached message the picker reaches a year back.
    void datesOfferedReachAYearBackInAnEmptyCache()
    {
        ChatRoom room(*m_container);
        room.setRoomId(QStringLiteral("!a:x"));
        QSignalSpy offered(&room, &ChatRoom::jumpToDateOffered);
        room.offerJumpToDate();
        QVERIFY(offered.wait(5000));
        // The first argument is the earliest date on offer and the second the latest. 31536000
        // seconds are 365 days of 86400 seconds, so a leap year is not stretched to 366.
        QCOMPARE(offered.first().at(0).toString(), QDateTime::currentDateTime().addSecs(-31536000).date().toString(Qt::ISODate));
        QCOMPARE(offered.first().at(1).toString(), QDate::currentDate().toString(Qt::ISODate));
    }
};

QTEST_MAIN(ChatRoomTest)
#include "tst_chat_room.moc"
