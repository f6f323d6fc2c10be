/*
 * Checks how room preferences (pinned and hidden rooms and notification modes) are read from
 * account data, written back, changed and applied to the room list. Parsing and writing are tested
 * as plain functions on JSON, the notifier as an object that holds the state of one account, and
 * the sections as a function of rows and preferences. No server or window takes part, and each
 * test builds its own state, so their order does not matter.
 */
#include "features/rooms/presentation/providers/room_prefs_provider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

namespace {

QJsonObject json(const char *text)
{
    // Text that does not parse gives an empty object without an error, so a typing slip in a row
    // below would read as content with no version.
    return QJsonDocument::fromJson(text).object();
}

// Sets only the two fields that matter to the sections; an unread of -1 stands for unread without
// a count.
OstrelRoomSummary row(const QString &roomId, int unread)
{
    OstrelRoomSummary summary;
    summary.roomId = roomId;
    summary.unreadCount = unread;
    return summary;
}

QStringList idsOf(const QList<OstrelRoomSummary> &rows)
{
    QStringList ids;
    for (const auto &r : rows)
        ids << r.roomId;
    return ids;
}

} // namespace

class RoomPrefsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The read column tells whether a state comes back at all. When it is false the remaining
    // columns are not compared. The modes column counts the entries kept.
    void readsAccountData_data()
    {
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("pinned");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<int>("modes");

        QTest::newRow("whole") << json(R"({"version":1,"pinned":["!b","!a"],"hidden":["!h"],"notifications":{"!a":"mute","!b":"mentionsOnly"}})")
                               << true << QStringList{"!b", "!a"} << QStringList{"!h"} << 2;
        QTest::newRow("version 2 is ignored") << json(R"({"version":2,"pinned":["!a"]})") << false << QStringList{} << QStringList{} << 0;
        QTest::newRow("no version") << json(R"({"pinned":["!a"]})") << false << QStringList{} << QStringList{} << 0;
        QTest::newRow("version as text") << json(R"({"version":"1","pinned":["!a"]})") << false << QStringList{} << QStringList{} << 0;
        QTest::newRow("missing lists are empty") << json(R"({"version":1})") << true << QStringList{} << QStringList{} << 0;
        // Of four entries only "!c" counts: "all" is the default and is not stored, "loud" is no
        // known mode, and 3 is not text.
        QTest::newRow("unknown and default modes skipped")
            << json(R"({"version":1,"notifications":{"!a":"all","!b":"loud","!c":"mute","!d":3}})") << true << QStringList{} << QStringList{} << 1;
        QTest::newRow("notifications not an object") << json(R"({"version":1,"notifications":["!a"]})") << true << QStringList{} << QStringList{} << 0;
        QTest::newRow("duplicated ids once") << json(R"({"version":1,"pinned":["!a","!a"]})") << true << QStringList{"!a"} << QStringList{} << 0;
    }

    void readsAccountData()
    {
        QFETCH(QJsonObject, content);
        const std::optional<RoomPrefsState> state = roomPrefsFromContent(content);
        QTEST(state.has_value(), "read");
        // Content that was refused has no lists to compare, and reading them from an empty
        // optional would be undefined.
        if (!state)
            return;
        QTEST(state->pinnedRoomIds, "pinned");
        QTEST(state->hiddenRoomIds, "hidden");
        QTEST(int(state->notifyModes.size()), "modes");
    }

    // A list that is missing reads as empty, but one of the wrong type, or with an element that is
    // not text, throws. Callers have to expect both an empty optional and an exception.
    void refusesMalformedLists()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, roomPrefsFromContent(json(R"({"version":1,"pinned":"!a"})")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, roomPrefsFromContent(json(R"({"version":1,"hidden":[1]})")));
    }

    void writesWhatItReads()
    {
        RoomPrefsState state;
        state.pinnedRoomIds = {"!b", "!a"};
        state.notifyModes.insert("!a", RoomNotifyMode::Mute);
        const QJsonObject content = roomPrefsContent(state);
        QCOMPARE(content.value("version").toInt(), 1);
        QCOMPARE(content.value("hidden").toArray().size(), 0);
        QCOMPARE(content.value("notifications").toObject().value("!a").toString(), QStringLiteral("mute"));
        // The round trip has to keep the order of the pins, "!b" before "!a", as well as the mode.
        QCOMPARE(roomPrefsFromContent(content), state);
        // With no modes set, the key is left out altogether.
        QVERIFY(!roomPrefsContent(RoomPrefsState{}).contains("notifications"));
    }

    void togglesKeepTheOrderOfPinning()
    {
        RoomPrefsNotifier prefs;
        QSignalSpy changed(&prefs, &RoomPrefsNotifier::stateChanged);
        prefs.togglePin("!a");
        prefs.togglePin("!b");
        // The second toggle of "!a" unpins it. Pinned again below, it goes to the end, after "!b",
        // and does not return to its old place.
        prefs.togglePin("!a");
        QCOMPARE(prefs.state().pinnedRoomIds, QStringList{"!b"});
        prefs.togglePin("!a");
        QCOMPARE(prefs.state().pinnedRoomIds, (QStringList{"!b", "!a"}));
        prefs.setNotifyMode("!a", RoomNotifyMode::Mute);
        QCOMPARE(prefs.notifyMode("!a"), RoomNotifyMode::Mute);
        // Going back to the default removes the entry instead of storing it, in line with what the
        // reader skips.
        prefs.setNotifyMode("!a", RoomNotifyMode::All);
        QVERIFY(prefs.state().notifyModes.isEmpty());
        // Four toggles and two mode changes, with one signal for each.
        QCOMPARE(changed.size(), 6);
    }

    // Preferences belong to their account: another account's content is
    // never taken in, and a switch starts from the new account's own.
    void belongToTheirAccount()
    {
        RoomPrefsNotifier prefs;
        prefs.switchAccount("@first:x");
        RoomPrefsState firsts;
        firsts.pinnedRoomIds = {"!a"};
        prefs.loadFromAccountData("@first:x", firsts);
        QCOMPARE(prefs.state(), firsts);
        // The notifier is still on the first account, so this load has to leave its state
        // untouched.
        prefs.loadFromAccountData("@second:y", RoomPrefsState{{"!z"}, {}, {}});
        QCOMPARE(prefs.state(), firsts);
        prefs.switchAccount("@second:y");
        QCOMPARE(prefs.state(), RoomPrefsState{});
    }

    void buildsSections()
    {
        // Each row tests one rule. "!ph" is pinned, hidden and has 5 unread, yet appears under
        // hidden alone; "!p" is pinned; "!u" with -1 counts as unread just like "!n" with 2; "!o"
        // is left for the others.
        const QList<OstrelRoomSummary> rows{row("!p", 0), row("!u", -1), row("!o", 0), row("!ph", 5), row("!n", 2)};
        RoomPrefsState prefs;
        prefs.pinnedRoomIds = {"!ph", "!p"};
        prefs.hiddenRoomIds = {"!ph"};
        const ChatsViewSections sections = buildChatsViewSections(rows, prefs);
        QCOMPARE(idsOf(sections.pinned), QStringList{"!p"});
        QCOMPARE(idsOf(sections.unread), (QStringList{"!u", "!n"}));
        QCOMPARE(idsOf(sections.other), QStringList{"!o"});
        QCOMPARE(idsOf(sections.hidden), QStringList{"!ph"});
    }
};

QTEST_GUILESS_MAIN(RoomPrefsTest)
#include "tst_room_prefs.moc"
