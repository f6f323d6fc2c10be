// The room list screen's lines: sections, invitations, hidden rooms and the
// empty states; the rows' texts; the selected room from the location; and
// the model that keeps its rows while the list changes.

#include "features/rooms/domain/room_list_entries.h"
#include "features/rooms/presentation/models/room_list_entries_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;

namespace {

// The display name is the id without its first character, so room("!a") is called "a". Members the
// initializer leaves out keep their defaults, so a test that needs an account, a sender or a
// direct chat sets it on the returned value.
OstrelRoomSummary room(const QString &id, int unread = 0)
{
    return {.roomId = id, .displayName = id.mid(1), .unreadCount = unread, .protocol = QStringLiteral("matrix")};
}

// Each line as "kind:what", e.g. "header:Pinned", "room:!a", "toggle:2".
QStringList describe(const QList<RoomListEntry> &entries)
{
    QStringList lines;
    for (const RoomListEntry &entry : entries) {
        // There is no default branch: a kind missing here would add no line, and the comparison
        // would show a list that is too short.
        switch (entry.kind) {
        case RoomListEntry::Kind::Header: lines << QStringLiteral("header:") + entry.title; break;
        case RoomListEntry::Kind::Invite: lines << QStringLiteral("invite:") + entry.room.roomId; break;
        // A dimmed room gets its own prefix, so a hidden room that is shown again cannot pass for
        // an ordinary row: "faded:!c", not "room:!c".
        case RoomListEntry::Kind::Room: lines << (entry.dimmed ? QStringLiteral("faded:") : QStringLiteral("room:")) + entry.room.roomId; break;
        case RoomListEntry::Kind::HiddenToggle: lines << QStringLiteral("toggle:%1").arg(entry.hiddenCount); break;
        case RoomListEntry::Kind::Empty:
            lines << (entry.emptyKind == RoomListEntry::EmptyKind::EmptySpace ? QStringLiteral("empty:space") : QStringLiteral("empty:none"));
            break;
        }
    }
    return lines;
}

} // namespace

// Needs no server and no window. Qt Test runs a slot once for each row that the slot of the same
// name ending in _data has filled in. The first tests check plain functions that turn a layout, a
// count, a summary or a location into a value. The later ones feed the lines from
// buildRoomListEntries into RoomListEntriesModel, or give it a RoomListScreenState as its source,
// and watch its rows and signals.
class RoomListEntriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesFollowTheModeAndPreferences_data()
    {
        // Each row streams its values in the order of these columns, and QFETCH takes them out by
        // name and type.
        QTest::addColumn<bool>("chatsMode");
        QTest::addColumn<bool>("showHidden");
        QTest::addColumn<QStringList>("expected");

        // Rooms a (read), b (unread), c (pinned and hidden), d (pinned),
        // e (unread without a count); one invitation i.
        QTest::newRow("spaces mode, hidden folded")
            << false << false << QStringList{"header:Invites", "invite:!i", "room:!a", "room:!b", "room:!d", "room:!e", "toggle:1"};
        // Unfolding keeps the toggle with its count of 1 and adds the header and the room below
        // it, so the lines above do not shift.
        QTest::newRow("spaces mode, hidden shown")
            << false << true
            << QStringList{"header:Invites", "invite:!i", "room:!a", "room:!b", "room:!d", "room:!e", "toggle:1", "header:Hidden", "faded:!c"};
        // !d has 5 unread but is pinned, so it is listed under Pinned and not again under Unread.
        // !e has the count -1 and still goes under Unread. !c is pinned too, yet appears only at
        // the end, as hidden.
        QTest::newRow("chats mode: hidden wins over pinned, pinned over unread")
            << true << true
            << QStringList{"header:Invites", "invite:!i", "header:Pinned", "room:!d", "header:Unread", "room:!b", "room:!e",
                           "header:Other", "room:!a", "toggle:1", "header:Hidden", "faded:!c"};
    }

    void linesFollowTheModeAndPreferences()
    {
        QFETCH(bool, chatsMode);
        QFETCH(bool, showHidden);
        QFETCH(QStringList, expected);
        RoomListLayout layout;
        layout.invites = {room("!i")};
        layout.rooms = {room("!a"), room("!b", 2), room("!c"), room("!d", 5), room("!e", -1)};
        layout.prefs.pinnedRoomIds = {"!c", "!d"};
        layout.prefs.hiddenRoomIds = {"!c"};
        layout.chatsMode = chatsMode;
        layout.showHidden = showHidden;
        // Comparing the whole list as text checks the order as well, and that no extra line slips
        // in.
        QCOMPARE(describe(buildRoomListEntries(layout)), expected);
    }

    void emptyStates_data()
    {
        QTest::addColumn<bool>("chatsMode");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("panel");
        QTest::addColumn<bool>("everythingHidden");
        QTest::addColumn<QStringList>("expected");

        // These four rows have neither rooms nor invitations. The manual space gets its own empty
        // state in the panel or in chats mode; on the full page in spaces mode it gets the general
        // one, as does a space that is not manual.
        QTest::newRow("spaces mode, manual space, panel offers rooms") << false << true << true << false << QStringList{"empty:space"};
        QTest::newRow("spaces mode, manual space, full page") << false << true << false << false << QStringList{"empty:none"};
        QTest::newRow("chats mode, manual space, full page") << true << true << false << false << QStringList{"empty:space"};
        QTest::newRow("other space") << true << false << true << false << QStringList{"empty:none"};
        // The toggle is a line of its own, so the list does not count as empty although no room is
        // visible.
        QTest::newRow("every room hidden: no empty state") << false << false << true << true << QStringList{"toggle:1"};
    }

    void emptyStates()
    {
        QFETCH(bool, chatsMode);
        QFETCH(bool, manual);
        QFETCH(bool, panel);
        QFETCH(bool, everythingHidden);
        QFETCH(QStringList, expected);
        RoomListLayout layout;
        // showHidden keeps its default, so the one hidden room leaves just the toggle with the
        // count 1.
        if (everythingHidden) {
            layout.rooms = {room("!a")};
            layout.prefs.hiddenRoomIds = {"!a"};
        }
        layout.chatsMode = chatsMode;
        layout.manualSpaceSelected = manual;
        layout.panel = panel;
        QCOMPARE(describe(buildRoomListEntries(layout)), expected);
    }

    void badgeTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // The casts are needed: a streamed value must have exactly the column's type, and a plain
        // 1 would be an int in a qint64 column.
        QTest::newRow("none") << qint64(0) << "";
        // Zero and -1 give the same empty text, so the text alone cannot tell a read room from one
        // with a dot.
        QTest::newRow("unknown count: a dot") << qint64(-1) << "";
        QTest::newRow("one") << qint64(1) << "1";
        QTest::newRow("999") << qint64(999) << "999";
        // The limit lies between these two rows: 999 is still written out, 1000 is the first to be
        // shortened.
        QTest::newRow("1000") << qint64(1000) << "999+";
        QTest::newRow("beyond 32 bits") << qint64(5'000'000'000) << "999+";
    }

    void badgeTexts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(unreadBadgeText(count), text);
    }

    void subtitles_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group with a sender") << false << "Ann" << "hi" << "Ann: hi";
        QTest::newRow("direct chat: the preview alone") << true << "Ann" << "hi" << "hi";
        QTest::newRow("group without a sender") << false << QString() << "hi" << "hi";
        // Without a preview the sender is dropped too; the result is empty rather than "Ann: ".
        QTest::newRow("no last message") << false << "Ann" << QString() << "";
    }

    void subtitles()
    {
        QFETCH(bool, direct);
        QFETCH(QString, sender);
        QFETCH(QString, preview);
        QFETCH(QString, expected);
        OstrelRoomSummary row = room("!a");
        row.isDirect = direct;
        // A null string in the table means that the field is left unset, which is not the same as
        // setting it to an empty text.
        if (!sender.isNull())
            row.lastMessageSender = sender;
        if (!preview.isNull())
            row.lastMessagePreview = preview;
        QCOMPARE(roomSubtitle(row), expected);
    }

    void selectedRoomFromLocation_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("roomId");
        QTest::newRow("the list") << "/rooms" << QString();
        QTest::newRow("elsewhere") << "/settings" << QString();
        // The id is one encoded path segment: %21 becomes "!" and %3A becomes ":". What follows
        // the next slash, as in the row below, does not belong to it.
        QTest::newRow("a room") << "/rooms/%21abc%3Aexample.org" << "!abc:example.org";
        QTest::newRow("below a room") << "/rooms/%21abc%3Aexample.org/gallery" << "!abc:example.org";
        QTest::newRow("not a prefix") << "/roomsx/%21a" << QString();
    }

    void selectedRoomFromLocation()
    {
        QFETCH(QString, location);
        QFETCH(QString, roomId);
        // No selection becomes an empty string here, which compares equal to the null string the
        // table uses for it.
        QCOMPARE(selectedRoomIdFromLocation(location).value_or(QString()), roomId);
    }

    // A room that changes is updated in place; one that moves is taken out
    // and put back; rows around it stay, so the list keeps its place.
    void modelKeepsTheRowsThatStay()
    {
        RoomListEntriesModel model;
        // Checks the model's structure and signals at each change from here on and reports a
        // violation as a test failure, so it is attached before the first rows arrive.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        RoomListLayout layout;
        layout.rooms = {room("!a"), room("!b"), room("!c"), room("!d")};
        model.setEntries(buildRoomListEntries(layout));
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.roomCount(), 4);

        // The spies start after the first fill, so they count only what the later updates emit.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // Only the third room differs from the list before. The update has to find that out by
        // comparing, and to announce row 2 alone.
        layout.rooms[2].unreadCount = 4;
        model.setEntries(buildRoomListEntries(layout));
        QCOMPARE(changed.size(), 1);
        // The first argument of dataChanged is the top left index of the changed range.
        QCOMPARE(changed.first().first().value<QModelIndex>().row(), 2);
        QCOMPARE(model.index(2).data(RoomListEntriesModel::BadgeTextRole).toString(), QStringLiteral("4"));
        QCOMPARE(removed.size() + inserted.size(), 0);

        // c gets a new message and moves to the top.
        layout.rooms = {layout.rooms[2], room("!a"), room("!b"), room("!d")};
        model.setEntries(buildRoomListEntries(layout));
        // A reset would also give the right order, but a view would then rebuild its rows and lose
        // its place.
        QCOMPARE(reset.size(), 0);
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row)
            ids << model.index(row).data(RoomListEntriesModel::RoomIdRole).toString();
        QCOMPARE(ids, (QStringList{"!c", "!a", "!b", "!d"}));
        QCOMPARE(model.index(3).data(RoomListEntriesModel::RoomIdRole).toString(), QStringLiteral("!d"));

        model.setEntries({});
        QCOMPARE(model.rowCount(), 0);
        // A room that is not listed has the row -1.
        QCOMPARE(model.rowOfRoom(QStringLiteral("!a")), -1);
    }

    // The same room can be listed once per account: while rows of several
    // accounts are listed, each names its own; with one account none does.
    void marksTheAccountWhileSeveralAreListed()
    {
        RoomListEntriesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto of = [](const QString &id, const QString &account) {
            OstrelRoomSummary summary = room(id);
            summary.userId = account;
            return summary;
        };
        // Reads the marks from the model at each call, so the same lambda serves before and after
        // an update.
        const auto marks = [&model] {
            QStringList found;
            for (int row = 0; row < model.rowCount(); ++row)
                found << model.index(row).data(RoomListEntriesModel::AccountMarkRole).toString();
            return found;
        };
        RoomListLayout layout;
        layout.rooms = {of("!shared", "@alice:example.org"), of("!own", "@alice:example.org")};
        model.setEntries(buildRoomListEntries(layout));
        QCOMPARE(marks(), (QStringList{"", ""}));

        // Bob's row changes nothing in Alice's two summaries, yet their marks go from "" to
        // "alice". The model has to announce that, or a view would keep showing the old rows
        // without a mark.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        layout.rooms.append(of("!shared", "@bob:example.org"));
        model.setEntries(buildRoomListEntries(layout));
        // The mark is the part of the user id between "@" and ":". "!shared" is there twice, told
        // apart by its account.
        QCOMPARE(marks(), (QStringList{"alice", "alice", "bob"}));
        QVERIFY(!changed.isEmpty());

        layout.rooms.removeLast();
        model.setEntries(buildRoomListEntries(layout));
        QCOMPARE(marks(), (QStringList{"", ""}));
    }

    // The screen's own switches rebuild the lines from the same state.
    void modelFollowsItsSwitches()
    {
        RoomListLayout layout;
        layout.rooms = {room("!a"), room("!b")};
        layout.prefs.hiddenRoomIds = {"!b"};
        layout.prefs.notifyModes.insert(QStringLiteral("!a"), RoomNotifyMode::Mute);
        // Declared before the model that uses it as its source, so it is destroyed after the
        // model.
        RoomListScreenState state(layout, QStringLiteral("Chats"), 0);
        RoomListEntriesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&state);
        // The two lines are room !a and the toggle that stands for the hidden !b.
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(model.index(0).data(RoomListEntriesModel::MutedRole).toBool());
        QCOMPARE(model.index(1).data(RoomListEntriesModel::KindRole).toString(), QStringLiteral("hiddenToggle"));
        model.setShowHidden(true);
        // Now they are !a at 0, the toggle at 1, the header at 2 and the dimmed !b at 3.
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.rowOfRoom(QStringLiteral("!b")), 3);
        QVERIFY(model.index(3).data(RoomListEntriesModel::DimmedRole).toBool());

        model.setLocation(QStringLiteral("/rooms/%21b/gallery"));
        QCOMPARE(model.selectedRoomId(), QStringLiteral("!b"));
    }
};

QTEST_GUILESS_MAIN(RoomListEntriesTest)
#include "tst_room_list_entries.moc"
