// What an open timeline holds on to: its room stays open while it is shown,
// and the events it gains are handed on (to the message index).

#include "features/chat/presentation/providers/timeline_notifier.h"
#include "features/rooms/room_test_support.h"
#include "matrix/rooms/room.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString roomId = QStringLiteral("!talk:localhost");
const QString other = QStringLiteral("@other:localhost");

} // namespace

class TimelineHoldsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheRoomOpenAndPassesItsEventsOn()
    {
        OfflineClient offline;
        offline.client->processSync(syncAnswer({{roomId, {}, {messageEvent("$1", other, 1000, textContent("one")),
                                                             messageEvent("$2", other, 2000, textContent("two"))}}}));
        QStringList handedOn;
        auto notifier = std::make_unique<TimelineNotifier>(offline.client, false);
        // Set before ensureTimeline, so that the two events synced earlier are handed on too and
        // not only later ones.
        notifier->setEventSink([&](QList<matrix::RoomEvent> events, QString room) {
            QCOMPARE(room, roomId);
            for (const matrix::RoomEvent &event : events)
                handedOn << event.eventId;
        });
        notifier->ensureTimeline(roomId);
        // The client owns the room, so this pointer stays valid after the notifier is gone.
        matrix::Room *room = offline.client->room(roomId);
        QVERIFY(room->isOpen());
        // Compared as sets, so neither the order nor a repeated event matters here.
        QCOMPARE(QSet<QString>(handedOn.begin(), handedOn.end()), (QSet<QString>{"$1", "$2"}));

        // A later sync with its own batch token, which brings one event into the timeline that is
        // already open.
        offline.client->processSync(syncAnswer({{roomId, {}, {messageEvent("$3", other, 3000, textContent("three"))}}}, {}, {},
                                               QStringLiteral("s2")));
        QTRY_VERIFY(handedOn.contains(QStringLiteral("$3")));

        // Destroying the notifier has to release its hold. The client and its room live on, so
        // isOpen() can still be asked.
        notifier.reset();
        QVERIFY(!room->isOpen());
    }
};

QTEST_GUILESS_MAIN(TimelineHoldsTest)
#include "tst_timeline_holds.moc"
