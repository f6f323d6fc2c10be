#include "features/rooms/data/fetched_room_source.h"
#include "features/rooms/presentation/providers/room_list_provider.h"

#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <stdexcept>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

OstrelRoomSummary chat(const QString &roomId, qint64 ts)
{
    OstrelRoomSummary row;
    row.roomId = roomId;
    row.displayName = roomId;
    row.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(ts, Qt::UTC);
    row.protocol = QStringLiteral("telegram");
    return row;
}

QStringList idsOf(const QList<OstrelRoomSummary> &rows)
{
    QStringList ids;
    for (const auto &row : rows)
        ids << row.roomId;
    return ids;
}

// A chat list that answers with its first `listed` rows, or fails while
// `failing` is set. A refresh of named rooms gets those rows alone, listed
// or not.
struct FakeChatList
{
    QList<OstrelRoomSummary> rows;
    qsizetype listed = std::numeric_limits<qsizetype>::max();
    bool failing = false;
    int fetches = 0;
    QSet<QString> lastAsked;

    FetchedRoomSource::Fetch fetch()
    {
        return [this](QSet<QString> only) -> QCoro::Task<QList<OstrelRoomSummary>> {
            ++fetches;
            lastAsked = only;
            if (failing)
                throw std::runtime_error("the chat list could not be read");
            QList<OstrelRoomSummary> answer;
            for (qsizetype index = 0; index < rows.size(); ++index) {
                if (only.isEmpty() ? index < listed : only.contains(rows[index].roomId))
                    answer.append(rows[index]);
            }
            co_return answer;
        };
    }
};

} // namespace

class FetchedRoomSourceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsCachedRowsUntilTheFetchAnswers()
    {
        auto cache = std::make_shared<FetchedRowsCache>();
        cache->insert(QStringLiteral("tg_1"), {chat("tg_old", 1000)});
        FakeChatList list;
        list.failing = true;
        FetchedRoomSource source(QStringLiteral("tg_1"), list.fetch(), cache);
        QCOMPARE(idsOf(source.rows()), QStringList{"tg_old"});
        QCOMPARE(list.fetches, 1);
    }

    // However many notices arrive, one fetch follows the first one after
    // the interval; a notice after that fetch schedules another.
    void throttlesRefetches()
    {
        FakeChatList list;
        list.rows = {chat("tg_a", 1000)};
        FetchedRoomSource source(QStringLiteral("tg_1"), list.fetch(), std::make_shared<FetchedRowsCache>(), 100ms);
        QCOMPARE(list.fetches, 1);
        for (int i = 0; i < 10; ++i)
            source.refreshSoon();
        QVERIFY(source.isRefreshPending());
        QTRY_COMPARE_WITH_TIMEOUT(list.fetches, 2, 2000);
        QVERIFY(!source.isRefreshPending());
        source.refreshSoon();
        QTRY_COMPARE_WITH_TIMEOUT(list.fetches, 3, 2000);
    }

    // Notices that name rooms fetch those rooms alone, once, and only a row
    // that changed is announced; the others stay as they were.
    void refetchesTheNamedRoomsAlone()
    {
        FakeChatList list;
        list.rows = {chat("tg_a", 1000), chat("tg_b", 2000), chat("tg_c", 3000)};
        FetchedRoomSource source(QStringLiteral("tg_1"), list.fetch(), std::make_shared<FetchedRowsCache>(), 10ms);
        QCOMPARE(source.rows().size(), 3);
        list.rows[0].lastMessagePreview = QStringLiteral("new");
        list.rows[0].lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(4000, Qt::UTC);
        QSignalSpy changed(&source, &RoomListSource::changed);
        source.refreshSoon({QStringLiteral("tg_a")});
        source.refreshSoon({QStringLiteral("tg_b")});
        QVERIFY(changed.wait(2000));
        QCOMPARE(list.fetches, 2);
        QCOMPARE(list.lastAsked, (QSet<QString>{"tg_a", "tg_b"}));
        QCOMPARE(changed.first().first().value<QSet<QString>>(), QSet<QString>{"tg_a"});
        QCOMPARE(source.row(QStringLiteral("tg_a"))->lastMessagePreview, QStringLiteral("new"));
        QCOMPARE(source.rows().size(), 3);
    }

    // A notice of a room the rows lack (beyond the list's end, or new)
    // reads the whole list again: the rows stay the list's, and the room
    // joins them once the list holds it.
    void aRoomTheRowsLackBringsTheWholeList()
    {
        FakeChatList list;
        list.rows = {chat("tg_a", 3000), chat("tg_b", 2000), chat("tg_c", 1000)};
        list.listed = 2;
        FetchedRoomSource source(QStringLiteral("tg_1"), list.fetch(), std::make_shared<FetchedRowsCache>(), 10ms);
        const auto sortedIds = [&] {
            QStringList ids = idsOf(source.rows());
            ids.sort();
            return ids;
        };
        QCOMPARE(sortedIds(), (QStringList{"tg_a", "tg_b"}));
        source.refreshSoon({QStringLiteral("tg_c")});
        QTRY_COMPARE_WITH_TIMEOUT(list.fetches, 2, 2000);
        QVERIFY(list.lastAsked.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!source.isFetching(), 2000);
        QCOMPARE(sortedIds(), (QStringList{"tg_a", "tg_b"}));

        list.rows[2].lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(4000, Qt::UTC);
        list.rows.move(2, 0);
        QSignalSpy changed(&source, &RoomListSource::changed);
        source.refreshSoon({QStringLiteral("tg_c")});
        QVERIFY(changed.wait(2000));
        QCOMPARE(sortedIds(), (QStringList{"tg_a", "tg_c"}));
    }

    // A failed fetch keeps the rows the list shows; an answer with no chats
    // empties them, and the cache with them.
    void keepsTheLastGoodRowsThroughAFailure()
    {
        auto cache = std::make_shared<FetchedRowsCache>();
        FakeChatList list;
        list.rows = {chat("tg_a", 2000), chat("tg_b", 1000)};
        RoomListNotifier rooms;
        auto *source = new FetchedRoomSource(QStringLiteral("tg_1"), list.fetch(), cache, 10ms);
        rooms.addSource(source);
        QCOMPARE(idsOf(rooms.rooms()), (QStringList{"tg_a", "tg_b"}));
        QCOMPARE(rooms.rooms().first().userId, QStringLiteral("tg_1"));

        list.failing = true;
        source->refreshSoon();
        QTRY_COMPARE_WITH_TIMEOUT(list.fetches, 2, 2000);
        QCOMPARE(idsOf(rooms.rooms()), (QStringList{"tg_a", "tg_b"}));

        list.failing = false;
        list.rows = {};
        QSignalSpy changed(&rooms, &RoomListNotifier::roomsChanged);
        source->refreshSoon();
        QVERIFY(changed.wait(2000));
        QVERIFY(rooms.rooms().isEmpty());
        QVERIFY(cache->value(QStringLiteral("tg_1")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(FetchedRoomSourceTest)
#include "tst_fetched_room_source.moc"
