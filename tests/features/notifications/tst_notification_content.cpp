// What a message notification says: the text of a message, the mention
// test of mentions-only rooms, and the title and body at each preview level.

#include "core/utils/display_text.h"
#include "features/notifications/domain/notification_content.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace ostrel;

namespace {

// Sets only type, sender and content; the rest of the event keeps its defaults, so no expected
// result may depend on, say, an event id or a time.
matrix::RoomEvent message(QJsonObject content)
{
    matrix::RoomEvent event;
    event.type = QStringLiteral("m.room.message");
    event.sender = QStringLiteral("@ana:example.org");
    event.content = std::move(content);
    return event;
}

matrix::RoomEvent text(const QString &body)
{
    return message({{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}});
}

} // namespace

// The functions under test get all they use as arguments, so the class needs no setup and its
// tests can run in any order.
class TestNotificationContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs the slots by name: this one fills the table, and messageText() then runs once
    // for each row.
    void messageText_data()
    {
        QTest::addColumn<QString>("msgtype");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "m.text" << "hello" << "hello";
        // Media and locations are named by a fixed phrase; the body, here a file name, must not
        // show.
        QTest::newRow("image") << "m.image" << "cat.png" << "Sent an image";
        QTest::newRow("file") << "m.file" << "report.pdf" << "Sent a file";
        QTest::newRow("location") << "m.location" << "geo:1,2" << "Shared a location";
        // The two lines starting with ">" and the blank line after them are the quoted message,
        // which leaves "my answer".
        QTest::newRow("reply drops its quote") << "m.text" << "> <@bo:x> earlier\n> more\n\nmy answer" << "my answer";
        // Only a blank line ends a reply's quote. Without one the ">" line counts as the writer's
        // own text and the whole body stays.
        QTest::newRow("quote without a blank line stays") << "m.text" << "> quoted\nstill here" << "> quoted\nstill here";
        QTest::newRow("emote") << "m.emote" << "waves" << "waves";
    }

    void messageText()
    {
        QFETCH(QString, msgtype);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(notificationText(message({{QStringLiteral("msgtype"), msgtype}, {QStringLiteral("body"), body}})), expected);
    }

    void mentions_data()
    {
        QTest::addColumn<QString>("ownId");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("mentioned");
        QTest::addColumn<bool>("expected");
        // The body does not name the user, so the true can only come from the m.mentions list.
        QTest::newRow("m.mentions") << "@me:x" << "hi all" << QStringList{"@me:x"} << true;
        QTest::newRow("others in m.mentions") << "@me:x" << "hi all" << QStringList{"@you:x"} << false;
        QTest::newRow("whole id in the body") << "@me:x" << "ping @me:x" << QStringList{} << true;
        // "@carol:x" cut at its colon gives "@carol", which the body contains although the whole
        // id is missing.
        QTest::newRow("part before the colon") << "@carol:x" << "ask @carol please" << QStringList{} << true;
        QTest::newRow("the part is case-sensitive") << "@carol:x" << "ask @Carol please" << QStringList{} << false;
        // Cut at the colon, "@:x" leaves just "@", which would match almost any body with an
        // address in it, so a part this short must not count.
        QTest::newRow("a one-character part is no mention") << "@:x" << "@ here" << QStringList{} << false;
        QTest::newRow("nothing") << "@me:x" << "hello" << QStringList{} << false;
    }

    void mentions()
    {
        QFETCH(QString, ownId);
        QFETCH(QString, body);
        QFETCH(QStringList, mentioned);
        QFETCH(bool, expected);
        matrix::RoomEvent event = text(body);
        // An empty list in a row means an event without the m.mentions key, not one with an empty
        // user_ids; those rows test the search in the body.
        if (!mentioned.isEmpty())
            event.content.insert(QStringLiteral("m.mentions"), QJsonObject{{QStringLiteral("user_ids"), QJsonArray::fromStringList(mentioned)}});
        QCOMPARE(mentionsUser(event, ownId), expected);
    }

    void titlesAndBodies_data()
    {
        QTest::addColumn<NotificationPreview>("preview");
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // In a room the title is taken by the room's name, so the body has to say who wrote; in
        // the direct chat below the title already does.
        QTest::newRow("full, room") << NotificationPreview::Full << false << "Team" << "Ana: hi";
        QTest::newRow("full, direct") << NotificationPreview::Full << true << "Ana" << "hi";
        QTest::newRow("sender only, room") << NotificationPreview::SenderOnly << false << "Team" << "Ana: New message";
        QTest::newRow("sender only, direct") << NotificationPreview::SenderOnly << true << "Ana" << "New message";
        QTest::newRow("none, room") << NotificationPreview::None << false << "Team" << "New message";
        // A direct chat's title would be the sender's name, which this level hides, so the title
        // falls back to the same phrase as the body.
        QTest::newRow("none, direct") << NotificationPreview::None << true << "New message" << "New message";
    }

    void titlesAndBodies()
    {
        QFETCH(NotificationPreview, preview);
        QFETCH(bool, direct);
        QFETCH(QString, title);
        QFETCH(QString, body);
        // Sender, room and text are the same for every row, so only the level and the direct flag
        // make the difference. Direct rows get "Team" too, and it must not appear.
        const DesktopNotification shown = messageNotification(preview, {direct, QStringLiteral("Ana"), QStringLiteral("Team")}, QStringLiteral("hi"));
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.body, body);
    }

    // Names and text chosen by others cannot reorder the summary or hide a
    // part of it; line breaks of the text stay.
    void disguisingCharactersLeaveEveryPart()
    {
        // U+202E makes what follows read right to left, so the name would be shown as
        // "evilexe.txt"; U+200B has no width and is not seen at all.
        const QString disguised = QStringLiteral("evil\u202Etxt.exe\u200B");
        // The disguised string is sender, room and start of the text at once, so one call covers
        // the title, the body's prefix and the message. The line break must survive while U+2066
        // goes.
        const DesktopNotification room =
            messageNotification(NotificationPreview::Full, {false, disguised, disguised}, disguised + QStringLiteral("\nnext\u2066 line"));
        QCOMPARE(room.title, QStringLiteral("eviltxt.exe"));
        QCOMPARE(room.body, QStringLiteral("eviltxt.exe: eviltxt.exe\nnext line"));
        const DesktopNotification direct = messageNotification(NotificationPreview::SenderOnly, {true, disguised, QString()}, QString());
        QCOMPARE(direct.title, QStringLiteral("eviltxt.exe"));
        // A name of 5000 characters is cut to exactly the limit, so this holds only while
        // maxShownNameLength is no more than 5000.
        QCOMPARE(messageNotification(NotificationPreview::Full, {true, QStringLiteral("x").repeated(5000), QString()}, QString()).title.size(),
                 maxShownNameLength);
    }
};

QTEST_GUILESS_MAIN(TestNotificationContent)
#include "tst_notification_content.moc"
