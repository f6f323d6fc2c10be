// SavedMessagesDao.

#include "database_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A bookmark with fixed room, account and sender. The default send time is taken anew at each
// call, and savedAt is left unset, so the time of saving comes from the write.
SavedMessagesCompanion saved(const QString &eventId, const QString &body, const QDateTime &sent = QDateTime::currentDateTime())
{
    return {.eventId = eventId,
            .roomId = QStringLiteral("!room:x"),
            .accountUserId = QStringLiteral("@me:x"),
            .senderUserId = QStringLiteral("@them:x"),
            .body = std::optional(body),
            .originServerTs = sent};
}

} // namespace

class TestSavedMessagesDao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savingAgainReplacesTheRowAndPutsItOnTop()
    {
        TempDatabase db;
        auto &dao = db->savedMessagesDao();
        await(dao.addBookmark(saved(QStringLiteral("$a"), QStringLiteral("first"))));
        await(dao.addBookmark(saved(QStringLiteral("$b"), QStringLiteral("other"))));
        // Make the earlier saves older, so that the next one is newest.
        runSql(db.path, QStringLiteral("UPDATE saved_messages SET saved_at = saved_at - 100"));

        // Same event id, but another room and text. One row for $a afterwards shows that the room
        // does not help to tell bookmarks apart.
        SavedMessagesCompanion again = saved(QStringLiteral("$a"), QStringLiteral("second"));
        again.roomId = QStringLiteral("!elsewhere:x");
        await(dao.addBookmark(again));

        WatchRecorder all(dao.watchAll());
        QVERIFY(all.waitFor(1));
        const auto &rows = std::get<0>(all.events[0]);
        QCOMPARE(rows.size(), 2u);
        QCOMPARE(rows[0].eventId, QStringLiteral("$a"));
        QCOMPARE(rows[0].body, std::optional(QStringLiteral("second")));
        QCOMPARE(rows[0].roomId, QStringLiteral("!elsewhere:x"));
        // The time of saving is renewed too. A save that kept the old value would show the time
        // shifted back above.
        QVERIFY(qAbs(rows[0].savedAt.secsTo(QDateTime::currentDateTime())) <= 2);
    }

    void messageTimeIsKeptToTheSecond()
    {
        TempDatabase db;
        // The time ends in 789 milliseconds, so the expected value shows that the fraction is cut
        // off. Rounding would give 1700000001.
        const QDateTime sent = QDateTime::fromMSecsSinceEpoch(1700000000789);
        await(db->savedMessagesDao().addBookmark(saved(QStringLiteral("$a"), QStringLiteral("x"), sent)));
        WatchRecorder all(db->savedMessagesDao().watchAll());
        QVERIFY(all.waitFor(1));
        QCOMPARE(std::get<0>(all.events[0]).front().originServerTs, QDateTime::fromSecsSinceEpoch(1700000000));
    }

    void bookmarkStateFollowsEveryWriteToTheTable()
    {
        TempDatabase db;
        auto &dao = db->savedMessagesDao();
        // Watching starts before the first write, so the first event is the state of an empty
        // table. Waiting after each write keeps two writes from merging into one event.
        WatchRecorder bookmarked(dao.watchIsBookmarked(QStringLiteral("$a")));
        QVERIFY(bookmarked.waitFor(1));

        await(dao.addBookmark(saved(QStringLiteral("$a"), QStringLiteral("x"))));
        QVERIFY(bookmarked.waitFor(2));
        await(dao.addBookmark(saved(QStringLiteral("$b"), QStringLiteral("y"))));
        QVERIFY(bookmarked.waitFor(3));
        QCOMPARE(await(dao.removeBookmark(QStringLiteral("$a"))), 1);
        QVERIFY(bookmarked.waitFor(4));
        QCOMPARE(await(dao.removeBookmark(QStringLiteral("$a"))), 0);
        QVERIFY(bookmarked.waitFor(5));

        using Event = WatchRecorder<bool>::Event;
        // In order: the empty table, $a added, $b added, $a removed, $a removed again. Writes that
        // leave the answer as it was are reported too, even the last one, which deleted no row.
        QCOMPARE(bookmarked.events, (std::vector<Event>{false, true, true, false, false}));
        QCOMPARE(await(dao.isBookmarked(QStringLiteral("$b"))), true);
        QCOMPARE(await(dao.isBookmarked(QString())), false);
    }
};

QTEST_GUILESS_MAIN(TestSavedMessagesDao)
#include "tst_saved_messages_dao.moc"
