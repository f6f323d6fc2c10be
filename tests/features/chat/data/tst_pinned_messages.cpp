// What a pinned message's card shows: the sender's name, the body and the
// time label, each from the event and the room's state.

#include "features/chat/data/pinned_messages.h"

#include <QtTest>

using namespace ostrel;

namespace {

// Every event built here shares the id $e and the origin timestamp 1000, so no test can tell
// events apart by id or age. The state key is left alone; member() sets it afterwards.
matrix::RoomEvent roomEvent(const QString &type, const QJsonObject &content, const QString &sender = QStringLiteral("@bob:x"))
{
    matrix::RoomEvent e;
    e.eventId = QStringLiteral("$e");
    e.type = type;
    e.sender = sender;
    e.content = content;
    e.originServerTs = 1000;
    return e;
}

// A member event belongs to room state, which files it by type and state key, so the key has to be
// the user's own id for a lookup by id to find it. The sender is the same user, as when someone
// joins by themselves.
matrix::RoomEvent member(const QString &userId, const QString &displayName)
{
    matrix::RoomEvent e = roomEvent(QStringLiteral("m.room.member"), {{"membership", "join"}, {"displayname", displayName}}, userId);
    e.stateKey = userId;
    return e;
}

} // namespace

// Qt Test runs each slot once for every row of its _data twin. The names given to addColumn and
// QFETCH must match, as must the column types.
class TestPinnedMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void senderName_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("member with a name") << "@alice:x" << "Alice Liddell";
        // With no usable name the label is made from the user id: "@john_doe:x" loses the "@" and
        // the server part, underscores become spaces and each word gets a capital, giving "John
        // Doe". The next row expects the same for someone the state has never seen.
        QTest::newRow("member with an empty name") << "@john_doe:x" << "John Doe";
        QTest::newRow("not a member here") << "@mary_ann_lee:example.org" << "Mary Ann Lee";
        QTest::newRow("no user id") << "" << "Unknown user";
    }

    void senderName()
    {
        QFETCH(QString, userId);
        QFETCH(QString, expected);
        matrix::RoomState state;
        state.apply(member(QStringLiteral("@alice:x"), QStringLiteral("Alice Liddell")));
        state.apply(member(QStringLiteral("@john_doe:x"), QString()));
        QCOMPARE(pinnedSenderName(state, userId), expected);
    }

    void body_data()
    {
        QTest::addColumn<matrix::RoomEvent>("event");
        QTest::addColumn<QString>("expected");
        const auto text = roomEvent(QStringLiteral("m.room.message"), {{"msgtype", "m.text"}, {"body", "Lunch at noon"}});
        QTest::newRow("text") << text << "Lunch at noon";
        // The original body must not show through once the event is redacted, and the
        // unknown-format text is not wanted either.
        QTest::newRow("redacted") << matrix::redactedCopy(text, roomEvent(QStringLiteral("m.room.redaction"), {})) << "Redacted";
        // The fallback names the event type, not the msgtype, which this event lacks.
        QTest::newRow("empty body") << roomEvent(QStringLiteral("m.room.message"), {{"body", ""}})
                                    << "Unknown message format of type \"m.room.message\"";
        QTest::newRow("still encrypted") << roomEvent(QStringLiteral("m.room.encrypted"), {{"ciphertext", "..."}})
                                         << "Unknown message format of type \"m.room.encrypted\"";
    }

    void body()
    {
        QFETCH(matrix::RoomEvent, event);
        QFETCH(QString, expected);
        QCOMPARE(pinnedMessageBody(event), expected);
    }

    void timeLabel_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        // Wednesday 10 June 2026, 09:30 local time.
        const QDateTime now(QDate(2026, 6, 10), QTime(9, 30));
        QTest::newRow("minutes ago") << now.addSecs(-5 * 60) << "09:25";
        // 22:05 the evening before is only 11 hours 25 minutes back, so the elapsed time picks the
        // clock label, not the change of calendar day.
        QTest::newRow("yesterday, under 24 hours") << QDateTime(QDate(2026, 6, 9), QTime(22, 5)) << "22:05";
        // A full 24 hours is already too long for a clock time, so the weekday starts exactly
        // here.
        QTest::newRow("exactly a day") << now.addDays(-1) << "Tue";
        QTest::newRow("3 days ago") << now.addDays(-3) << "Sun";
        QTest::newRow("6 days ago") << now.addDays(-6) << "Thu";
        // A week back would read "Wed", the same weekday as today, so from seven days on the date
        // is written out.
        QTest::newRow("7 days ago") << now.addDays(-7) << "2026-06-03";
        QTest::newRow("8 days ago") << now.addDays(-8) << "2026-06-02";
        QTest::newRow("hours ahead") << now.addSecs(3 * 3600) << "12:30";
        QTest::newRow("days ahead") << now.addDays(3) << "Sat";
        // Dates ahead keep the weekday however far off they are: 30 days on is 10 July, a Friday.
        QTest::newRow("weeks ahead") << now.addDays(30) << "Fri";
    }

    void timeLabel()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        // This is the same moment as "now" in timeLabel_data; the expected labels hold only while
        // the two agree.
        QCOMPARE(pinnedTimeLabel(time, QDateTime(QDate(2026, 6, 10), QTime(9, 30))), expected);
    }
};

QTEST_GUILESS_MAIN(TestPinnedMessages)
#include "tst_pinned_messages.moc"
