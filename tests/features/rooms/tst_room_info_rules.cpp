// The room information sheet's and room forms' rules: labels, patterns,
// power choices, permissions, and the member and directory rows.

#include "features/rooms/domain/room_info_rules.h"
#include "features/rooms/presentation/models/room_member_list_model.h"
#include "features/spaces/presentation/models/public_room_list_model.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/power_levels.h"
#include "room_test_support.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::room_info_rules;

namespace {

// Keeps two cases apart: a null pointer means there is no event at all, while "{}" is an event
// with empty content. Text that does not parse also ends up as an empty object.
std::optional<QJsonObject> contentOf(const char *json)
{
    if (!json)
        return std::nullopt;
    return QJsonDocument::fromJson(json).object();
}

// Builds a joined member paired with its power level. An empty name is allowed and makes the model
// fall back to the user ID, as the sorting test expects.
RoomMemberListModel::Row member(const QString &userId, const QString &name, qint64 level)
{
    matrix::RoomMember member;
    member.userId = userId;
    member.displayName = name;
    member.membership = matrix::Membership::Join;
    return {member, level};
}

// Name and alias may be left out, so that the tests can check which text the directory row falls
// back to.
matrix::directory_requests::PublicRoom publicRoom(const QString &id, const QString &name = {}, const QString &alias = {})
{
    matrix::directory_requests::PublicRoom room;
    room.roomId = id;
    room.name = name;
    room.canonicalAlias = alias;
    return room;
}

// Turns either ending of the wait into text that a test can compare. The client is taken by value,
// so the coroutine's own copy of the pointer keeps it alive while suspended; the outcome is a
// plain pointer and must outlive the wait. The room never arrives, so the 200 ms limit runs out
// and the error's message is stored.
QCoro::Task<> waitForMissingRoom(std::shared_ptr<matrix::MatrixClient> client, QString *outcome)
{
    try {
        co_await client->waitForRoom(QStringLiteral("!never:x"), matrix::Membership::Join, 200);
        *outcome = QStringLiteral("arrived");
    } catch (const matrix::MatrixError &error) {
        *outcome = error.message();
    }
}

} // namespace

class RoomInfoRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rotationLabels_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("label");
        // A null string, unlike "{}" in the next row, stands for a missing event. Both have to
        // read as the default.
        QTest::newRow("no event") << QString() << "Default";
        QTest::newRow("neither key") << "{}" << "Default";
        // 604800000 ms is 7 times 86400000, thus seven days. When both limits are set, the label
        // joins them with a slash.
        QTest::newRow("week and messages") << R"({"rotation_period_ms": 604800000, "rotation_period_msgs": 100})" << "7 days / 100 messages";
        QTest::newRow("one hour") << R"({"rotation_period_ms": 3600000})" << "1 hour";
        // 1800000 ms is no whole hour, so the label drops to the next smaller unit and shows 30
        // minutes. An exact 3600000 ms must read "1 hour" and not "60 minutes".
        QTest::newRow("half an hour in minutes") << R"({"rotation_period_ms": 1800000})" << "30 minutes";
        QTest::newRow("one minute") << R"({"rotation_period_ms": 60000})" << "1 minute";
        QTest::newRow("seconds") << R"({"rotation_period_ms": 5000})" << "5 seconds";
        QTest::newRow("one day") << R"({"rotation_period_ms": 86400000})" << "1 day";
        QTest::newRow("one message") << R"({"rotation_period_msgs": 1})" << "1 message";
        // Numbers sent as text are not accepted here, unlike in the power levels further down,
        // where "60" counts as 60.
        QTest::newRow("text where a number belongs") << R"({"rotation_period_ms": "3600000"})" << "Default";
        QTest::newRow("negative") << R"({"rotation_period_msgs": -5})" << "Default";
        QTest::newRow("fraction") << R"({"rotation_period_msgs": 2.5})" << "Default";
        // 1e300 is a valid JSON number but far outside the range of a 64-bit integer, so it has to
        // be rejected before any conversion.
        QTest::newRow("huge") << R"({"rotation_period_ms": 1e300})" << "Default";
    }

    void rotationLabels()
    {
        QFETCH(QString, content);
        QFETCH(QString, label);
        const QByteArray json = content.toUtf8();
        // The null check on the fetched string decides between no event and parsed content; an
        // empty but non-null string would be parsed.
        QCOMPARE(formatRotation(contentOf(content.isNull() ? nullptr : json.constData())), label);
    }

    void algorithmLabels()
    {
        QCOMPARE(friendlyAlgorithm(QStringLiteral("m.megolm.v1.aes-sha2")), QStringLiteral("Megolm v1 (AES-SHA2)"));
        QCOMPARE(friendlyAlgorithm(QStringLiteral("m.megolm.v2.aes-sha2")), QStringLiteral("Megolm v2 (AES-SHA2)"));
        // A missing algorithm has a fixed label, while an unfamiliar one is shown exactly as it
        // came, so that the reader still learns its name.
        QCOMPARE(friendlyAlgorithm(std::nullopt), QStringLiteral("Unknown"));
        QCOMPARE(friendlyAlgorithm(QStringLiteral("org.example.cipher")), QStringLiteral("org.example.cipher"));
    }

    void roleBadgesAndLabels_data()
    {
        QTest::addColumn<qint64>("level");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("label");
        // The rows sit on both sides of each limit: 49 is still a member, 50 starts the
        // moderators, 99 still belongs to them and 100 starts the admins. Negative levels count as
        // members, and the creator's special level counts as admin.
        QTest::newRow("49") << qint64(49) << "" << "Member";
        QTest::newRow("50") << qint64(50) << "Mod" << "Moderator";
        QTest::newRow("99") << qint64(99) << "Mod" << "Moderator";
        QTest::newRow("100") << qint64(100) << "Admin" << "Admin";
        QTest::newRow("negative") << qint64(-20) << "" << "Member";
        QTest::newRow("room creator") << matrix::PowerLevels::creatorLevel << "Admin" << "Admin";
    }

    void roleBadgesAndLabels()
    {
        QFETCH(qint64, level);
        QFETCH(QString, badge);
        QFETCH(QString, label);
        const auto shown = roleBadge(level);
        // No badge is written as an empty string in the table. That works because a null QString
        // compares equal to an empty one.
        QCOMPARE(shown ? shown->label : QString(), badge);
        QCOMPARE(powerLevelLabel(level), label);
    }

    void powerChoicesStayBelowTheAccount_data()
    {
        QTest::addColumn<qint64>("own");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<QList<qint64>>("choices");
        // The standard steps are 0, 50 and 100, and those offered lie strictly below the account's
        // own level. An account at 100 can thus give 0 or 50, but not 100.
        QTest::newRow("admin") << qint64(100) << qint64(0) << QList<qint64>{0, 50};
        QTest::newRow("moderator") << qint64(50) << qint64(0) << QList<qint64>{0};
        // The member's present level is added when it is not a standard step, so the choice can
        // show it. It goes in at its sorted place: 10 after 0 here, and -5 before 0 in the next
        // row.
        QTest::newRow("odd level kept") << qint64(50) << qint64(10) << QList<qint64>{0, 10};
        QTest::newRow("negative level kept") << qint64(100) << qint64(-5) << QList<qint64>{-5, 0, 50};
        // The creator's level is above 100, so 100 is offered as well. It is also the member's
        // current level and must not be listed twice.
        QTest::newRow("creator") << matrix::PowerLevels::creatorLevel << qint64(100) << QList<qint64>{0, 50, 100};
        // The current level is added only if it is below the account's own. Here both are 50,
        // which leaves 0 alone.
        QTest::newRow("member at own level not added") << qint64(50) << qint64(50) << QList<qint64>{0};
    }

    void powerChoicesStayBelowTheAccount()
    {
        QFETCH(qint64, own);
        QFETCH(qint64, current);
        QFETCH(QList<qint64>, choices);
        QCOMPARE(powerChoices(own, current), choices);
    }

    void idPatterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("room");
        QTest::addColumn<bool>("user");
        QTest::newRow("room id") << "!abc:example.org" << true << false;
        QTest::newRow("alias") << "#room:example.org" << true << false;
        // The server part may hold a colon of its own, so the text after the first colon counts as
        // the server, port included.
        QTest::newRow("alias with port") << "#room:example.org:8448" << true << false;
        // Spaces around the text are ignored, as they easily come along when an address is pasted.
        QTest::newRow("surrounding spaces") << "  #room:example.org  " << true << false;
        QTest::newRow("no server") << "#room" << false << false;
        QTest::newRow("empty server") << "#room:" << false << false;
        QTest::newRow("empty local part") << "#:example.org" << false << false;
        QTest::newRow("other sigil") << "$room:example.org" << false << false;
        QTest::newRow("leading plus") << "+room:example.org" << false << false;
        QTest::newRow("user") << "@user:example.org" << false << true;
        QTest::newRow("user with port") << "@user:example.org:8448" << false << true;
        QTest::newRow("user without @") << "user:example.org" << false << false;
        QTest::newRow("user empty local part") << "@:example.org" << false << false;
        QTest::newRow("user no server") << "@user:" << false << false;
        // The bytes are the UTF-8 form of U+FF20, a look-alike of "@" that must not pass for it. A
        // hex escape takes in all hex digits that follow, so the text after it must not begin with
        // one; the "u" of "user" ends it here.
        QTest::newRow("full-width at sign") << QString::fromUtf8("\xef\xbc\xa0user:example.org") << false << false;
        QTest::newRow("full-width number sign") << QString::fromUtf8("\xef\xbc\x83room:example.org") << false << false;
    }

    void idPatterns()
    {
        QFETCH(QString, text);
        QFETCH(bool, room);
        QFETCH(bool, user);
        QCOMPARE(isRoomIdOrAlias(text), room);
        QCOMPARE(isUserId(text), user);
    }

    void aliasPrefillKeepsThePort()
    {
        // Everything after the first colon of the user ID is carried over and the local part is
        // left blank for typing. Without a user ID just the two signs remain.
        QCOMPARE(aliasPrefill(QStringLiteral("@me:example.org")), QStringLiteral("#:example.org"));
        QCOMPARE(aliasPrefill(QStringLiteral("@me:example.org:8448")), QStringLiteral("#:example.org:8448"));
        QCOMPARE(aliasPrefill(QString()), QStringLiteral("#:"));
        QCOMPARE(memberCountText(1), QStringLiteral("1 member"));
        // Zero takes the plural; the singular is for exactly one.
        QCOMPARE(memberCountText(0), QStringLiteral("0 members"));
    }

    // State events need "state_default", not "events_default".
    void permissions_data()
    {
        QTest::addColumn<QString>("powerLevels");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("isState");
        QTest::addColumn<bool>("allowed");
        // The account under test is "@me:x", which this content does not list, so its level is 0.
        // That is below the 50 needed for state but enough for messages, which need 0.
        const QString member = R"({"users": {"@admin:x": 100}, "events_default": 0, "state_default": 50})";
        QTest::newRow("name needs state_default") << member << "m.room.name" << true << false;
        QTest::newRow("message needs events_default") << member << "m.room.message" << false << true;
        // The entry for the event type asks for 0 and takes precedence over the general 50, so
        // level 0 is enough.
        QTest::newRow("events entry wins") << R"({"events": {"m.room.topic": 0}, "state_default": 50})" << "m.room.topic" << true << true;
        QTest::newRow("open state") << R"({"state_default": 0})" << "m.room.canonical_alias" << true << true;
        // A level given as text is read as its number: "60" reaches the required 50.
        QTest::newRow("level as text") << R"({"users": {"@me:x": "60"}, "state_default": 50})" << "m.room.avatar" << true << true;
        // 9007199254740991 is 2^53 - 1, the top of the range in which a double holds each integer
        // exactly. It must stay a huge requirement and not wrap or shrink to something level 0
        // could meet.
        QTest::newRow("huge requirement") << R"({"state_default": 9007199254740991})" << "m.room.name" << true << false;
        QTest::newRow("negative user level") << R"({"users": {"@me:x": -10}, "state_default": 0})" << "m.room.name" << true << false;
    }

    void permissions()
    {
        QFETCH(QString, powerLevels);
        QFETCH(QString, type);
        QFETCH(bool, isState);
        QFETCH(bool, allowed);
        // The creator passed in is "@admin:x", so "@me:x" gets nothing from having made the room
        // and its level comes from the content alone.
        const matrix::PowerLevels levels(QJsonDocument::fromJson(powerLevels.toUtf8()).object(), {QStringLiteral("@admin:x")}, QStringLiteral("10"));
        QCOMPARE(levels.canSend(QStringLiteral("@me:x"), type, isState), allowed);
    }

    void membersSortByPowerThenPlainName()
    {
        RoomMemberListModel model;
        // Watches the model from here on and reports broken model signals or indexes as failures
        // of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<RoomMemberListModel::Row> rows{member(QStringLiteral("@a:x"), QStringLiteral("adam"), 0),
                                             member(QStringLiteral("@z:x"), QStringLiteral("Zed"), 0),
                                             member(QStringLiteral("@me:x"), QString(), 50),
                                             member(QStringLiteral("@boss:x"), QStringLiteral("Boss"), 100)};
        // Sorting is a separate static step, done on the rows before the model receives them.
        RoomMemberListModel::sort(rows);
        model.setRows(rows, QStringLiteral("@me:x"), 50);
        const auto names = [&] {
            QStringList shown;
            for (int row = 0; row < model.rowCount(); ++row)
                shown.append(model.index(row).data(RoomMemberListModel::NameRole).toString());
            return shown;
        };
        // Boss has 100 and the account 50, shown by its ID for want of a name. The two at level 0
        // follow in plain character order, where the capital "Z" comes before the small "a"
        // whatever the locale.
        QCOMPARE(names(), (QStringList{"Boss", "@me:x", "Zed", "adam"}));
        // Only members below the account, never the account itself, have actions.
        QCOMPARE(model.index(0).data(RoomMemberListModel::HasActionsRole).toBool(), false);
        QCOMPARE(model.index(1).data(RoomMemberListModel::HasActionsRole).toBool(), false);
        QCOMPARE(model.index(2).data(RoomMemberListModel::HasActionsRole).toBool(), true);
        QCOMPARE(model.index(0).data(RoomMemberListModel::BadgeLabelRole).toString(), QStringLiteral("Admin"));
        QCOMPARE(model.index(3).data(RoomMemberListModel::BadgeLabelRole).toString(), QString());
    }

    void aLargeMemberListLoadsWhole()
    {
        RoomMemberListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<RoomMemberListModel::Row> rows;
        // Each third user, starting with 0, gets level 50, which makes 6667 moderators and 13333
        // members mixed together. After sorting, the first row must be at 50 and the last at 0.
        for (int i = 0; i < 20000; ++i)
            rows.append(member(QStringLiteral("@u%1:x").arg(i), QStringLiteral("User %1").arg(i), i % 3 == 0 ? 50 : 0));
        RoomMemberListModel::sort(rows);
        model.setRows(rows, QStringLiteral("@me:x"), 100);
        // Asked right after the rows are set, with no turn of the event loop between, so a model
        // that loaded its rows in portions would fail here.
        QCOMPARE(model.rowCount(), 20000);
        QCOMPARE(model.index(0).data(RoomMemberListModel::PowerLevelRole).toLongLong(), 50);
        QCOMPARE(model.index(19999).data(RoomMemberListModel::PowerLevelRole).toLongLong(), 0);
    }

    // A wait for a room that never comes through sync ends with its reason.
    void waitingForARoomGivesUp()
    {
        test::OfflineClient offline;
        QString outcome;
        // The returned task is not kept: a QCoro task starts at once and runs on by itself. The
        // retrying comparison below turns the event loop, which lets the time limit expire.
        waitForMissingRoom(offline.client, &outcome);
        QTRY_COMPARE_WITH_TIMEOUT(outcome, QStringLiteral("!never:x did not arrive through sync"), 10000);
    }

    void directoryListsEachRoomOnceByItsBestName()
    {
        PublicRoomListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Starts an empty list and hands over the IDs of the joined rooms, which later decide the
        // joined mark of the appended rows.
        model.reset({QStringLiteral("!b:x")}, QUrl(QStringLiteral("https://x")));
        model.append({publicRoom(QStringLiteral("!a:x"), QStringLiteral("Alpha")), publicRoom(QStringLiteral("!b:x"), {}, QStringLiteral("#b:x"))});
        // Acts as a second page of results. "!b:x" is already listed and keeps its first entry, so
        // "Again" must not appear, and the room without an ID is dropped. Of five rooms appended,
        // three remain.
        model.append({publicRoom(QStringLiteral("!b:x"), QStringLiteral("Again")), publicRoom(QStringLiteral("!c:x")), publicRoom(QString())});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(0).data(PublicRoomListModel::NameRole).toString(), QStringLiteral("Alpha"));
        // The name comes first, then the alias, then the room ID; the three rows show one case
        // each.
        QCOMPARE(model.index(1).data(PublicRoomListModel::NameRole).toString(), QStringLiteral("#b:x"));
        QCOMPARE(model.index(2).data(PublicRoomListModel::NameRole).toString(), QStringLiteral("!c:x"));
        QCOMPARE(model.index(1).data(PublicRoomListModel::IsJoinedRole).toBool(), true);
        QCOMPARE(model.index(0).data(PublicRoomListModel::IsJoinedRole).toBool(), false);
    }
};

QTEST_MAIN(RoomInfoRulesTest)
#include "tst_room_info_rules.moc"
