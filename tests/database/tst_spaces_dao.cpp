// SpacesDao.

#include "database_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Leaves the id unset, so an insert gets one from the database. The update test relies on the
// missing id as well.
SpacesCompanion space(const QString &name, qint64 sortOrder)
{
    return {.name = name, .filterType = QStringLiteral("manual"), .sortOrder = sortOrder};
}

// Keyed by id, so a check can name a space whatever position it has in the list.
std::map<qint64, qint64> sortOrdersById(OstrelDatabase &db)
{
    std::map<qint64, qint64> orders;
    for (const auto &row : await(db.spacesDao().getAllSpaces()))
        orders[row.id] = row.sortOrder;
    return orders;
}

} // namespace

class TestSpacesDao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void maxSortOrder_data()
    {
        QTest::addColumn<QList<qint64>>("sortOrders");
        QTest::addColumn<qint64>("max");
        // An empty table gives -1, so one more than the maximum is 0, the first position.
        QTest::newRow("empty table") << QList<qint64>{} << qint64(-1);
        QTest::newRow("one space at 0") << QList<qint64>{0} << qint64(0);
        // The largest value is in the middle, so neither the first nor the last row inserted gives
        // the answer.
        QTest::newRow("several") << QList<qint64>{3, 7, 2} << qint64(7);
    }

    void maxSortOrder()
    {
        QFETCH(QList<qint64>, sortOrders);
        QFETCH(qint64, max);
        TempDatabase db;
        for (qint64 order : sortOrders)
            await(db->spacesDao().insertSpace(space(QStringLiteral("s"), order)));
        QCOMPARE(await(db->spacesDao().getMaxSortOrder()), max);
        QCOMPARE(await(db->spacesDao().getSpaceCount()), qint64(sortOrders.size()));
    }

    void reorderSetsPositionsOfListedIdsOnly()
    {
        TempDatabase db;
        // A new table hands out the ids 1 to 9 in this order, and each space starts at 10 plus its
        // id. These values are above any position the reorder sets.
        for (int i = 1; i <= 9; ++i)
            await(db->spacesDao().insertSpace(space(QString::number(i), 10 + i)));
        WatchRecorder spaces(db->spacesDao().watchAllSpaces());
        QVERIFY(spaces.waitFor(1));

        // An id's index in the list becomes its position: 5 gets 0, 2 gets 1 and 9 gets 3. The
        // unknown 42 uses up position 2, and unlisted spaces keep their values, such as 11 for id
        // 1.
        await(db->spacesDao().reorderSpaces({5, 2, 42, 9}));
        auto orders = sortOrdersById(*db.db);
        QCOMPARE(orders[5], 0);
        QCOMPARE(orders[2], 1);
        QCOMPARE(orders[9], 3); // position 2 named no row
        QCOMPARE(orders[1], 11);
        QCOMPARE(orders[8], 18);
        // One change for watchers, and the list comes ordered by position.
        QCOMPARE(spaces.events.size(), 2u);
        // Event 0 is the list as it was before the reorder, and event 1 the one sent after it.
        const auto &rows = std::get<0>(spaces.events[1]);
        QCOMPARE(rows.front().id, 5);
        QVERIFY(std::is_sorted(rows.begin(), rows.end(), [](const Space &a, const Space &b) { return a.sortOrder < b.sortOrder; }));
    }

    void updateReplacesTheWholeRow()
    {
        TempDatabase db;
        const qint64 id = await(db->spacesDao().insertSpace({.name = QStringLiteral("Work"),
                                                             .icon = QStringLiteral("work"),
                                                             .filterType = QStringLiteral("manual"),
                                                             .accountId = std::optional(QStringLiteral("@a:x")),
                                                             .sortOrder = 4,
                                                             .isDefault = true}));

        // Icon, account, sort order and default flag are left out of this update on purpose, to
        // see what becomes of them.
        QVERIFY(await(db->spacesDao().updateSpace(
            {.id = id, .name = QStringLiteral("Play"), .filterType = QStringLiteral("dms"), .emoji = std::optional(QStringLiteral("🎮"))})));
        // The icon goes from "work" to "folder", the sort order from 4 to 0 and the flag to false,
        // which are the defaults. The account @a:x stays although the update did not name it.
        const Space expected{id, QStringLiteral("Play"), QStringLiteral("folder"), QStringLiteral("dms"), QStringLiteral("{}"),
                             QStringLiteral("@a:x"), 0, std::nullopt, QStringLiteral("🎮"), false};
        QCOMPARE(await(db->spacesDao().getAllSpaces()), std::vector<Space>{expected});
    }

    void updateWithoutARowOrAnIdWritesNothing()
    {
        TempDatabase db;
        await(db->spacesDao().insertSpace(space(QStringLiteral("Work"), 0)));
        // An id without a row is not an error: the update reports false.
        QVERIFY(!await(db->spacesDao().updateSpace({.id = 99, .name = QStringLiteral("x"), .filterType = QStringLiteral("all")})));
        try {
            // space() sets no id, so this must throw. QFAIL is reached only if it does not, and
            // the handler checks that the error names the id field.
            await(db->spacesDao().updateSpace(space(QStringLiteral("x"), 0)));
            QFAIL("an update without id succeeded");
        } catch (const sql::ValidationError &error) {
            QCOMPARE(error.field(), QStringLiteral("id"));
        }
        QCOMPARE(await(db->spacesDao().getAllSpaces()).front().name, QStringLiteral("Work"));
    }

    void idsAreNeverReused()
    {
        TempDatabase db;
        await(db->spacesDao().insertSpace(space(QStringLiteral("a"), 0)));
        // The row with the highest id is the one to delete. SQLite by default gives a new row the
        // highest existing id plus one, which would hand this id out again; here the next insert
        // must get highest + 1.
        const qint64 highest = await(db->spacesDao().insertSpace(space(QStringLiteral("b"), 1)));
        QCOMPARE(await(db->spacesDao().deleteSpace(highest)), 1);
        QCOMPARE(await(db->spacesDao().deleteSpace(highest)), 0);
        QCOMPARE(await(db->spacesDao().insertSpace(space(QStringLiteral("c"), 1))), highest + 1);

        // Takes the id just given to "c". Inserting with a taken id has to fail and not replace
        // that row.
        SpacesCompanion taken = space(QStringLiteral("d"), 2);
        taken.id = highest + 1;
        QVERIFY(failureOf(db->spacesDao().insertSpace(taken)).contains(QStringLiteral("UNIQUE constraint failed")));
    }
};

QTEST_GUILESS_MAIN(TestSpacesDao)
#include "tst_spaces_dao.moc"
