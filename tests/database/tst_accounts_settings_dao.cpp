// AccountsDao and SettingsDao.

#include "database_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A row to insert, with fixed homeserver, device and protocol. An empty displayName becomes
// nullopt, so the column is null and not an empty string.
AccountsCompanion account(const QString &userId, bool active = false, const QString &displayName = {})
{
    return AccountsCompanion::insert(userId, QStringLiteral("https://example.org"), QStringLiteral("DEVICE"),
                                     displayName.isEmpty() ? std::nullopt : std::optional(displayName), std::nullopt,
                                     QStringLiteral("matrix"), active);
}

QStringList activeUserIds(OstrelDatabase &db)
{
    QStringList active;
    for (const auto &row : await(db.accountsDao().getAllAccounts()))
        if (row.isActive)
            active.append(row.userId);
    return active;
}

} // namespace

// Each test opens its own database in a temporary directory. Watches start with the current result
// as event 0, so events[1] is what the first write after that caused.
class TestAccountsSettingsDao : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the active users before, the user chosen, and the active users after. An
    // unknown user still clears the old choice, and two active rows are possible because inserting
    // an account leaves the others as they are.
    void setActiveAccountLeavesExactlyTheChosenRowActive_data()
    {
        QTest::addColumn<QStringList>("activeBefore");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("activeAfter");
        QTest::newRow("switch") << QStringList{"@a:x"} << "@b:x" << QStringList{"@b:x"};
        QTest::newRow("already active") << QStringList{"@a:x"} << "@a:x" << QStringList{"@a:x"};
        QTest::newRow("unknown user") << QStringList{"@a:x"} << "@nobody:x" << QStringList{};
        QTest::newRow("two active after a sign-in") << QStringList{"@a:x", "@b:x"} << "@b:x" << QStringList{"@b:x"};
    }

    void setActiveAccountLeavesExactlyTheChosenRowActive()
    {
        QFETCH(QStringList, activeBefore);
        QFETCH(QString, target);
        QFETCH(QStringList, activeAfter);
        TempDatabase db;
        for (const QString &userId : {QStringLiteral("@a:x"), QStringLiteral("@b:x"), QStringLiteral("@c:x")})
            await(db->accountsDao().insertAccount(account(userId, activeBefore.contains(userId))));
        WatchRecorder active(db->accountsDao().watchActiveAccount());
        // Uses up the first result, so that the change below is event 1. With two active rows that
        // first event is an error message, which counts as well.
        QVERIFY(active.waitFor(1));

        await(db->accountsDao().setActiveAccount(target));
        QCOMPARE(activeUserIds(*db.db), activeAfter);
        // Both updates reach watchers as one change, after the commit.
        QCOMPARE(active.events.size(), 2u);
        const auto &after = std::get<0>(active.events[1]);
        // Turns the optional into a list of none or one, so it compares with activeAfter: the
        // unknown user gives an empty list on both sides.
        QCOMPARE(after ? QStringList{after->userId} : QStringList{}, activeAfter);
    }

    // The events run null, @a:x, an error once both are active, then @a:x again: a failing query
    // does not end the watch.
    void activeAccountIsNullThenFailsWhileTwoAreActive()
    {
        TempDatabase db;
        WatchRecorder active(db->accountsDao().watchActiveAccount());
        QVERIFY(active.waitFor(1));
        QVERIFY(!std::get<0>(active.events[0]).has_value());

        await(db->accountsDao().insertAccount(account(QStringLiteral("@a:x"), true)));
        await(db->accountsDao().insertAccount(account(QStringLiteral("@b:x"), true)));
        QVERIFY(active.waitFor(3));
        QVERIFY(std::holds_alternative<QString>(active.events[2]));
        QVERIFY(failureOf(db->accountsDao().getActiveAccount()).contains(QStringLiteral("at most one row")));

        await(db->accountsDao().setActiveAccount(QStringLiteral("@a:x")));
        QVERIFY(active.waitFor(4));
        QCOMPARE(std::get<0>(active.events[3])->userId, QStringLiteral("@a:x"));
    }

    void savingAnAccountAgainReplacesTheWholeRow()
    {
        TempDatabase db;
        // A moment in 2001, far enough from now to tell a kept createdAt from a renewed one.
        const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(1000000000);
        AccountsCompanion old = account(QStringLiteral("@a:x"), true, QStringLiteral("Old"));
        old.createdAt = longAgo;
        await(db->accountsDao().insertAccount(old));
        await(db->accountsDao().insertAccount(account(QStringLiteral("@b:x"))));

        // Sets no createdAt, so the old value would survive only if the row were updated in place.
        await(db->accountsDao().insertAccount(account(QStringLiteral("@a:x"), false, QStringLiteral("New"))));
        const auto rows = await(db->accountsDao().getAllAccounts());
        QCOMPARE(rows.size(), 2u);
        // The replaced row counts as newly inserted.
        const Account &saved = rows[1];
        QCOMPARE(saved.userId, QStringLiteral("@a:x"));
        QCOMPARE(saved.displayName, std::optional(QStringLiteral("New")));
        QCOMPARE(saved.isActive, false);
        // No token was given to the companion, yet the column holds the marker.
        QCOMPARE(saved.accessToken, kSecureTokenMarker);
        // Two seconds allow for the clock moving on between write and check.
        QVERIFY(qAbs(saved.createdAt.secsTo(QDateTime::currentDateTime())) <= 2);
    }

    void deletingAccounts()
    {
        TempDatabase db;
        QCOMPARE(await(db->accountsDao().getAccountCount()), 0);
        await(db->accountsDao().insertAccount(account(QStringLiteral("@a:x"), true)));
        await(db->accountsDao().insertAccount(account(QStringLiteral("@b:x"))));

        QCOMPARE(await(db->accountsDao().deleteAccount(QStringLiteral("@nobody:x"))), 0);
        QCOMPARE(await(db->accountsDao().deleteAccount(QStringLiteral("@a:x"))), 1);
        // No other account becomes active.
        QCOMPARE(await(db->accountsDao().getActiveAccount()), std::nullopt);
        QCOMPARE(await(db->accountsDao().getAccountCount()), 1);
    }

    // One key is a prefix of the other, so a match on anything less than the whole key would touch
    // both.
    void settingsAreSetReplacedAndDeletedByExactKey()
    {
        TempDatabase db;
        auto &settings = db->settingsDao();
        const QString key = QStringLiteral("wallpaper_path");
        QCOMPARE(await(settings.getSetting(key)), std::nullopt);

        const qint64 rowId = await(settings.setSetting(key, QStringLiteral("/a.png")));
        await(settings.setSetting(QStringLiteral("wallpaper_path:global"), QStringLiteral("/b.png")));
        // The second write of a key updates its row and reports that row.
        QCOMPARE(await(settings.setSetting(key, QStringLiteral("/c.png"))), rowId);
        QCOMPARE(await(settings.getSetting(key)), std::optional(QStringLiteral("/c.png")));
        QCOMPARE(await(settings.getSetting(QStringLiteral("wallpaper_path:global"))), std::optional(QStringLiteral("/b.png")));
        // Three writes to two keys leave two rows.
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT count(*) FROM app_settings")), QStringList{"2"});

        QCOMPARE(await(settings.deleteSetting(key)), 1);
        // Deleting a missing key reports 0 rows and is no error.
        QCOMPARE(await(settings.deleteSetting(key)), 0);
        QCOMPARE(await(settings.getSetting(key)), std::nullopt);
    }

    void watchedSettingEmitsNullValueNull()
    {
        TempDatabase db;
        auto &settings = db->settingsDao();
        const QString key = QStringLiteral("recent_reactions");
        WatchRecorder watched(settings.watchSetting(key));
        QVERIFY(watched.waitFor(1));

        await(settings.setSetting(key, QStringLiteral("[\"👍\"]")));
        QVERIFY(watched.waitFor(2));
        // Another key's write re-runs the query: the same value again.
        await(settings.setSetting(QStringLiteral("theme_mode"), QStringLiteral("dark")));
        QVERIFY(watched.waitFor(3));
        await(settings.deleteSetting(key));
        QVERIFY(watched.waitFor(4));

        using Event = WatchRecorder<std::optional<QString>>::Event;
        // Has to be an optional: a plain QString would pick the variant's second alternative, the
        // one for error messages, and compare unequal.
        const std::optional<QString> value = QStringLiteral("[\"👍\"]");
        QCOMPARE(watched.events, (std::vector<Event>{std::optional<QString>(), value, value, std::optional<QString>()}));
    }
};

// No window is needed, but the application object is, for the event loops that await() and
// waitFor() run.
QTEST_GUILESS_MAIN(TestAccountsSettingsDao)
#include "tst_accounts_settings_dao.moc"
