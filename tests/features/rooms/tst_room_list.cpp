/*
 * Checks the way from a sync answer to the rows of the room list. Two tests feed made-up answers
 * to offline clients, whose rooms a MatrixRoomSource turns into summaries; RoomListNotifier merges
 * the sources, newest first, and RoomListModel offers the result to views. Later changes are
 * announced by roomsChanged from the event loop, so a test has to wait for that signal before it
 * looks at the list again. The other tests use plain summaries or the demo rooms.
 */
#include "core/demo/demo_data.h"
#include "core/demo/demo_mode.h"
#include "features/rooms/data/matrix_room_source.h"
#include "features/rooms/presentation/models/room_list_model.h"
#include "features/rooms/room_test_support.h"
#include "matrix/rooms/room.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString other = QStringLiteral("@other:localhost");

// Keeps the order of the rows, so comparing the IDs checks the sorting too.
QStringList roomIdsOf(const QList<OstrelRoomSummary> &rows)
{
    QStringList ids;
    for (const OstrelRoomSummary &row : rows)
        ids << row.roomId;
    return ids;
}

// Name and event ID are made from the character after the "!": "!a:x" at 1000 is named "a" and
// holds the message "$a1000". The time stamp decides the room's place in the list.
JoinedRoom roomWithMessage(const QString &roomId, qint64 ts, qint64 unread = 0)
{
    return {roomId, {stateEvent("m.room.name", {{"name", roomId.mid(1, 1)}})},
            {messageEvent(QStringLiteral("$%1%2").arg(roomId.mid(1, 1)).arg(ts), other, ts, textContent("hi"))}, unread};
}

// A sync answer that reports the room under "leave", with the account's own membership event as
// its reason.
QJsonObject leftRoom(const QString &roomId)
{
    return {{"next_batch", "s-left"},
            {"rooms", QJsonObject{{"leave", QJsonObject{{roomId, QJsonObject{
                {"timeline", QJsonObject{{"events", QJsonArray{QJsonObject{
                    {"type", "m.room.member"}, {"state_key", ownUserId}, {"sender", ownUserId},
                    {"content", QJsonObject{{"membership", "leave"}}}, {"event_id", "$leave"}, {"origin_server_ts", 99000}}}}}}}}}}}}};
}

} // namespace

class RoomListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsUnreadRowsWithoutACountAsOne()
    {
        QList<OstrelRoomSummary> rooms(4);
        rooms[0].unreadCount = 3;
        // -1 marks a room as unread without a known count and adds one to the total: 3 + 1 + 0 + 2
        // = 6.
        rooms[1].unreadCount = -1;
        rooms[2].unreadCount = 0;
        rooms[3].unreadCount = 2;
        QCOMPARE(totalUnreadCount(rooms), 6);
    }

    void demoModeListsTheDemoRooms()
    {
        ProviderContainer container;
        // Switched on before the room list is first read, so the list is built from the demo
        // rooms.
        container.read(isDemoModeProvider)->enable();
        const auto list = container.read(roomListProvider);
        QCOMPARE(roomIdsOf(list->rooms()), roomIdsOf(demoRooms()));
        QCOMPARE(list->totalUnread(), 8); // 2 + 5 + 0 + 1 in the demo rooms
    }

    // Two accounts' rooms in one list, newest first; a sync converts only
    // the rooms it touched and moves them.
    void mergesSourcesAndFollowsTheirSyncs()
    {
        OfflineClient first;
        OfflineClient second;
        first.client->processSync(syncAnswer({roomWithMessage("!a:x", 1000), roomWithMessage("!b:x", 3000)}));
        second.client->processSync(syncAnswer({roomWithMessage("!c:y", 2000)}));

        RoomListNotifier list;
        RoomListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&list);
        auto *firstSource = new MatrixRoomSource(first.client, QStringLiteral("@first:x"));
        list.addSource(firstSource);
        list.addSource(new MatrixRoomSource(second.client, QStringLiteral("@second:y")));
        QCOMPARE(roomIdsOf(list.rooms()), (QStringList{"!b:x", "!c:y", "!a:x"}));
        QCOMPARE(list.rooms().at(1).userId, QStringLiteral("@second:y"));
        QCOMPARE(model.rowCount(), 3);

        const qint64 builtBefore = firstSource->summariesBuilt();
        // A wait on the spy succeeds only for a signal emitted during the wait, so the list must
        // not announce the change from within processSync itself.
        QSignalSpy changed(&list, &RoomListNotifier::roomsChanged);
        first.client->processSync(syncAnswer({roomWithMessage("!a:x", 5000, 4)}, {}, {}, QStringLiteral("s2")));
        QVERIFY(changed.wait(1000));
        // One summary and not two: "!b:x" belongs to the same source but was not in this answer.
        QCOMPARE(firstSource->summariesBuilt() - builtBefore, 1);
        QCOMPARE(roomIdsOf(list.rooms()), (QStringList{"!a:x", "!b:x", "!c:y"}));
        // The other two rooms came with a count of 0 but hold an unread message from someone else,
        // so each adds one.
        QCOMPARE(list.totalUnread(), 4 + 1 + 1);
        QCOMPARE(model.data(model.index(0), RoomListModel::UnreadCountRole).toInt(), 4);

        first.client->processSync(leftRoom("!b:x"));
        QVERIFY(changed.wait(1000));
        QCOMPARE(roomIdsOf(list.rooms()), (QStringList{"!a:x", "!c:y"}));
    }

    // A room marked read here changes its row without waiting for a sync.
    void followsLocalUnreadChanges()
    {
        OfflineClient offline;
        offline.client->processSync(syncAnswer({roomWithMessage("!a:x", 1000, 3)}));
        RoomListNotifier list;
        list.addSource(new MatrixRoomSource(offline.client, ownUserId));
        QCOMPARE(list.totalUnread(), 3);
        QSignalSpy changed(&list, &RoomListNotifier::roomsChanged);
        // Both steps are needed. Clearing the counts alone would leave the message after the read
        // marker, and the room would still add one to the total; the marker on "$a1000" settles
        // that.
        offline.client->room(QStringLiteral("!a:x"))->setLocalUnreadCounts({});
        offline.client->room(QStringLiteral("!a:x"))->setLocalAccountData(
            QStringLiteral("m.fully_read"), QJsonObject{{"event_id", "$a1000"}});
        QVERIFY(changed.wait(1000));
        QCOMPARE(list.totalUnread(), 0);
    }

    void exposesOneRolePerField()
    {
        RoomListNotifier notifier(demoRooms());
        RoomListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(&notifier);
        QCOMPARE(model.rowCount(), demoRooms().size());
        const QModelIndex first = model.index(0);
        QCOMPARE(model.data(first, RoomListModel::RoomIdRole).toString(), demoRooms().first().roomId);
        QCOMPARE(model.data(first, RoomListModel::LastMessageTimestampRole).toDateTime(), *demoRooms().first().lastMessageTimestamp);
        // A room without an avatar gives an invalid value, not an empty string.
        QVERIFY(!model.data(first, RoomListModel::AvatarUrlRole).isValid());
        // Taking the source away has to empty the model as well.
        model.setSource(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }
};

// Nothing here opens a window, so an application object without GUI support is enough.
QTEST_GUILESS_MAIN(RoomListTest)
#include "tst_room_list.moc"
