#include "core/demo/demo_data.h"
#include "core/demo/demo_mode.h"
#include "features/rooms/presentation/models/room_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

class RoomListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countsUnreadRowsWithoutACountAsOne()
    {
        QList<OstrelRoomSummary> rooms(3);
        rooms[0].unreadCount = 4;
        rooms[1].unreadCount = -1;
        QCOMPARE(totalUnreadCount(rooms), 5);
    }

    void followsDemoMode()
    {
        ProviderContainer container;
        QCOMPARE(container.read(roomListProvider)->rooms().size(), 0);
        container.read(isDemoModeProvider)->enable();
        const auto list = container.read(roomListProvider);
        QCOMPARE(list->rooms(), demoRooms());
        QCOMPARE(list->totalUnread(), 8); // 2 + 5 + 0 + 1 in the demo rooms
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
        QVERIFY(!model.data(first, RoomListModel::AvatarUrlRole).isValid());
        model.setSource(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(RoomListTest)
#include "tst_room_list.moc"
