// The relational layer under the DAOs: its worker thread, the order of
// statements, transactions, validation, reads, and when watches re-run.

#include "database_test_support.h"

#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "support/file_mode.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Every statement SQLite runs on the traced file, with the thread it ran on.
struct Traced
{
    // The text as prepared: bound values show as placeholders here, so look for SQL words in it,
    // not for the data.
    QString sql;
    // Only compared with the current thread, never dereferenced, as the worker may be gone by the
    // time the records are read.
    QThread *thread;
};
// Guards g_traced, which the trace callback fills on whatever thread runs the statement while the
// test reads it on its own.
std::mutex g_traceMutex;
std::vector<Traced> g_traced;
// UTF-8 bytes of the absolute path, the form in which SQLite reports a connection's file; it has
// to be set before the connection opens.
QByteArray g_tracedFile;

// Trace callback: for SQLITE_TRACE_STMT the third argument is the prepared statement, from which
// both the SQL and the connection's file are found.
int recordStatement(unsigned, void *, void *statement, void *)
{
    auto *stmt = static_cast<sqlite3_stmt *>(statement);
    const char *file = sqlite3_db_filename(sqlite3_db_handle(stmt), "main");
    std::lock_guard lock(g_traceMutex);
    // Connections to other files are passed over, and so are those without a file name.
    if (file && g_tracedFile == file)
        g_traced.push_back({QString::fromUtf8(sqlite3_sql(stmt)), QThread::currentThread()});
    return 0;
}

// Entry point SQLite calls for each connection as it is opened, so the trace is in place before
// that connection's first statement.
int traceEveryConnection(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    // No context pointer is given: recordStatement works on the globals alone.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, recordStatement, nullptr);
    return SQLITE_OK;
}

AccountsCompanion account(const QString &userId, bool active = false)
{
    return AccountsCompanion::insert(userId, QStringLiteral("https://example.org"), std::nullopt, std::nullopt, std::nullopt,
                                     QStringLiteral("matrix"), active);
}

} // namespace

class TestSqlLayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Records every statement from opening to closing the file, then compares each one's thread
    // with the thread the test runs on.
    void statementsNeverRunOnTheGuiThread()
    {
        TempDatabase db;
        g_tracedFile = QFileInfo(db.path).absoluteFilePath().toUtf8();
        // Registered for the whole process. SQLite declares the parameter as a function without
        // arguments but calls it with the entry point's real ones, hence the cast.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));

        WatchRecorder spaces(db->spacesDao().watchAllSpaces());
        await(db->accountsDao().insertAccount(account(QStringLiteral("@a:example.org"))));
        await(db->accountsDao().setActiveAccount(QStringLiteral("@a:example.org")));
        await(db->messagesDao().searchMessages(QStringLiteral("hello")));
        await(db->spacesDao().insertSpace({.name = QStringLiteral("Work"), .filterType = QStringLiteral("manual")}));
        // The first event is the watch's initial result, the second its re-run after insertSpace,
        // so the re-run's query is traced too.
        QVERIFY(spaces.waitFor(2));
        // The database ends before the records are read, so that what it runs until then is judged
        // as well.
        db.db.reset();

        // Otherwise connections opened by later tests would be traced too.
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(traceEveryConnection));
        std::lock_guard lock(g_traceMutex);
        QVERIFY(std::any_of(g_traced.begin(), g_traced.end(), [](const Traced &t) { return t.sql.startsWith(QLatin1String("PRAGMA user_version")); }));
        QVERIFY(std::any_of(g_traced.begin(), g_traced.end(), [](const Traced &t) { return t.sql.contains(QLatin1String("MATCH")); }));
        for (const auto &statement : g_traced)
            QVERIFY2(statement.thread != QThread::currentThread(), qPrintable(statement.sql));
    }

    void statementsRunInTheOrderIssued()
    {
        TempDatabase db;
        auto &settings = db->settingsDao();
        // Tasks start at once: the three statements are queued before any runs.
        auto first = settings.setSetting(QStringLiteral("k"), QStringLiteral("1"));
        // Issued while the first write is still pending; nothing is awaited until all three are
        // queued.
        auto second = settings.setSetting(QStringLiteral("k"), QStringLiteral("2"));
        auto read = settings.getSetting(QStringLiteral("k"));
        // The read is awaited first, so only the queue's order can make it right: run between the
        // writes it would give "1", ahead of both no value.
        QCOMPARE(await(std::move(read)), std::optional(QStringLiteral("2")));
        // The writes are awaited as well, so that an error in either comes out here and neither
        // task is left open when the database ends.
        await(std::move(first));
        await(std::move(second));
    }

    void watchReRunsAfterLayerWritesToItsTablesOnly()
    {
        TempDatabase db;
        WatchRecorder accounts(db->accountsDao().watchAllAccounts());
        QVERIFY(accounts.waitFor(1));
        // An empty table still gives a first event, with no rows in it.
        QCOMPARE(std::get<0>(accounts.events[0]).size(), 0u);

        await(db->accountsDao().insertAccount(account(QStringLiteral("@a:example.org"))));
        QVERIFY(accounts.waitFor(2));
        QCOMPARE(std::get<0>(accounts.events[1]).size(), 1u);

        // A raw statement, and a write to another table, notify nobody. The
        // read after them comes back only after any re-run they caused.
        await(db->connection().run([](sql::SqlSession &session) {
            session.execute(QStringLiteral("INSERT INTO accounts (user_id, homeserver_url, access_token) VALUES ('@raw:x', 'h', 't')"));
        }));
        await(db->settingsDao().setSetting(QStringLiteral("k"), QStringLiteral("v")));
        // Two rows: @a from the DAO and @raw from the raw statement, which is stored although no
        // watch heard of it.
        QCOMPARE(await(db->accountsDao().getAccountCount()), 2);
        QCOMPARE(accounts.events.size(), 2u);

        // A write through the layer re-runs it even when nothing changed.
        QCOMPARE(await(db->accountsDao().deleteAccount(QStringLiteral("@nobody:x"))), 0);
        QVERIFY(accounts.waitFor(3));
        // The delete matched no row, yet the re-run reads the table afresh and so shows @raw for
        // the first time: events hold 0, 1, then 2 rows.
        QCOMPARE(std::get<0>(accounts.events[2]).size(), 2u);
    }

    void transactionIsAllOrNothingAndNotifiesOnceAfterCommit()
    {
        TempDatabase db;
        WatchRecorder accounts(db->accountsDao().watchAllAccounts());
        QVERIFY(accounts.waitFor(1));

        // The first insert succeeds and the second throws out of the block, so the count of 0
        // below shows that the first was rolled back.
        const QString failure = failureOf(db->connection().transaction([](sql::SqlSession &session) {
            session.insert<Accounts>(account(QStringLiteral("@a:example.org")));
            session.insert<Accounts>(account(QStringLiteral("@a:example.org"))); // primary key taken
        }));
        QVERIFY(failure.contains(QStringLiteral("UNIQUE constraint failed")));
        QCOMPARE(await(db->accountsDao().getAccountCount()), 0);
        // Still the initial event alone: the first insert's notification went with the rollback.
        // The count read just before gives a stray re-run time to arrive.
        QCOMPARE(accounts.events.size(), 1u);

        // A statement that ends the transaction itself still reports its own error.
        const QString selfRolledBack = failureOf(db->connection().transaction([](sql::SqlSession &session) {
            // On a conflict OR ROLLBACK makes SQLite end the transaction at once. A further
            // ROLLBACK then fails for want of a transaction, and that error must not take the
            // place of the constraint's.
            const QString insert = QStringLiteral("INSERT OR ROLLBACK INTO accounts (user_id, homeserver_url, access_token) VALUES ('@a:x', 'h', 't')");
            session.execute(insert);
            session.execute(insert);
        }));
        QVERIFY2(selfRolledBack.contains(QStringLiteral("UNIQUE constraint failed")), qPrintable(selfRolledBack));
        QCOMPARE(await(db->accountsDao().getAccountCount()), 0);

        await(db->connection().transaction([](sql::SqlSession &session) {
            session.insert<Accounts>(account(QStringLiteral("@a:example.org")));
            session.insert<Accounts>(account(QStringLiteral("@b:example.org")));
        }));
        QVERIFY(accounts.waitFor(2));
        // Both rows come in one event; a watch notified by each insert would have shown one row
        // first.
        QCOMPARE(std::get<0>(accounts.events[1]).size(), 2u);
        QCOMPARE(await(db->accountsDao().getAccountCount()), 2);
        QCOMPARE(accounts.events.size(), 2u);
    }

    void insertWithoutARequiredFieldNamesItAndWritesNothing_data()
    {
        QTest::addColumn<QString>("table");
        // The name as the companion struct spells it, not the column's: homeserverUrl, not
        // homeserver_url.
        QTest::addColumn<QString>("field");
        QTest::newRow("accounts") << "accounts" << "homeserverUrl";
        QTest::newRow("spaces") << "spaces" << "filterType";
        QTest::newRow("emoji_packs") << "emoji_packs" << "name";
        QTest::newRow("custom_emojis") << "custom_emojis" << "localPath";
        QTest::newRow("saved_messages") << "saved_messages" << "originServerTs";
        QTest::newRow("cached_messages") << "cached_messages" << "type";
    }

    void insertWithoutARequiredFieldNamesItAndWritesNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, field);
        TempDatabase db;
        const QString text = QStringLiteral("x");
        const QDateTime now = QDateTime::currentDateTime();
        // Picks the insert for the row's table, leaving out the expected field. It hands the task
        // back with a plain return: as a coroutine it would go on using the captures of a lambda
        // object that ends with this statement.
        QCoro::Task<qint64> insert = [&]() -> QCoro::Task<qint64> {
            if (table == QLatin1String("accounts"))
                return db->accountsDao().insertAccount({.userId = text, .accessToken = text});
            if (table == QLatin1String("spaces"))
                return db->spacesDao().insertSpace({.name = text});
            if (table == QLatin1String("emoji_packs"))
                return db->emojiDao().insertPack({.source = text});
            if (table == QLatin1String("custom_emojis"))
                return db->emojiDao().insertEmoji({.packId = 1, .shortcode = text});
            if (table == QLatin1String("saved_messages"))
                return db->savedMessagesDao().addBookmark({.eventId = text, .roomId = text, .accountUserId = text, .senderUserId = text});
            // Goes through a session directly instead of a DAO. The values are copied because the
            // block may run after the enclosing lambda has returned.
            return db->connection().run([=](sql::SqlSession &session) {
                return session.insert<CachedMessages>({.eventId = text, .roomId = text, .accountUserId = text, .senderUserId = text,
                                                       .originServerTs = now});
            });
        }();
        try {
            await(std::move(insert));
            QFAIL("the insert succeeded");
        } catch (const sql::ValidationError &error) {
            QCOMPARE(error.field(), field);
        }
        // Queried by the file's path rather than through the DAOs, so it shows what was really
        // stored.
        QCOMPARE(queryColumn(db.path, QStringLiteral("SELECT count(*) FROM %1").arg(table)), QStringList{"0"});
    }

    void nullInANotNullColumnFailsTheRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("odd.sqlite"));
        // A current file whose accounts table lets protocol be NULL.
        runSql(path, QStringLiteral("CREATE TABLE accounts (user_id TEXT NOT NULL PRIMARY KEY, homeserver_url TEXT NOT NULL, "
                                    "access_token TEXT NOT NULL, device_id TEXT, display_name TEXT, avatar_url TEXT, protocol TEXT, "
                                    "is_active INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT 0);"
                                    "INSERT INTO accounts (user_id, homeserver_url, access_token) VALUES ('@a:x', 'h', 't');"
                                    "PRAGMA user_version = %1;")
                         .arg(OstrelDatabase::kSchemaVersion));
        // The file already carries kSchemaVersion, so opening it leaves the odd table as it is.
        OstrelDatabase db(path);
        // The stored row has NULL in device_id, display_name and avatar_url too, but those fields
        // are optional; protocol is the one that cannot hold it. The message gives the column's
        // name.
        QCOMPARE(failureOf(db.accountsDao().getAllAccounts()), QStringLiteral("Unexpected NULL in column protocol"));
    }

    void rowsHaveTextAndJsonForms()
    {
        // Mixes absent and present optional fields, so both forms are checked.
        const Account row{QStringLiteral("@a:x"), QStringLiteral("https://x"), kSecureTokenMarker, std::nullopt, QStringLiteral("A"),
                          std::nullopt, QStringLiteral("matrix"), true, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
        QCOMPARE(sql::rowToString<Accounts>(row),
                 QStringLiteral("Account(userId: @a:x, homeserverUrl: https://x, accessToken: _secure_, deviceId: null, "
                                "displayName: A, avatarUrl: null, protocol: matrix, isActive: true, "
                                "createdAt: 2023-11-14T22:13:20.000Z)"));
        const QJsonObject json = sql::rowToJson<Accounts>(row);
        QCOMPARE(json.keys().size(), 9);
        // A missing key would give an undefined value, for which isNull() is false: the key has to
        // be there, holding null.
        QVERIFY(json.value(QStringLiteral("deviceId")).isNull());
        // Milliseconds since the epoch: 1700000000 s times 1000.
        QCOMPARE(json.value(QStringLiteral("createdAt")).toInteger(), 1700000000000);
    }

    // Equal rows hash alike, and every field takes part in the hash.
    void rowHashCoversEveryField()
    {
        const auto accountRow = [](const char *userId, std::optional<QString> deviceId, bool active, qint64 createdAt) {
            return Account{QString::fromLatin1(userId), QStringLiteral("https://x"), kSecureTokenMarker, std::move(deviceId),
                           QStringLiteral("A"), std::nullopt, QStringLiteral("matrix"), active,
                           QDateTime::fromSecsSinceEpoch(createdAt, Qt::UTC)};
        };
        const size_t base = sql::hashRow<Accounts>(accountRow("@a:x", std::nullopt, true, 1700000000));
        // Built anew, so equality must come from the values and not from shared storage.
        QCOMPARE(sql::hashRow<Accounts>(accountRow("@a:x", std::nullopt, true, 1700000000)), base);
        // Each of these differs from the base row in a single field: the user, the device, the
        // active flag, and the creation time by one second.
        const std::vector<Account> others{accountRow("@b:x", std::nullopt, true, 1700000000),
                                          accountRow("@a:x", QStringLiteral("DEV"), true, 1700000000),
                                          accountRow("@a:x", std::nullopt, false, 1700000000),
                                          accountRow("@a:x", std::nullopt, true, 1700000001)};
        for (const Account &other : others)
            QVERIFY2(sql::hashRow<Accounts>(other) != base, qPrintable(sql::rowToString<Accounts>(other)));
    }

    // The file will hold message text: nobody but its owner may read it,
    // nor its rollback journal, also when an earlier version made it 0644.
    void filesAreOpenToTheirOwnerOnly_data()
    {
        QTest::addColumn<bool>("existedBefore");
        QTest::newRow("new file") << false;
        QTest::newRow("file of an earlier version") << true;
    }

    void filesAreOpenToTheirOwnerOnly()
    {
        QFETCH(bool, existedBefore);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        if (existedBefore) {
            // Makes the file exist before the database opens it, with version 0 and no tables.
            runSql(path, QStringLiteral("PRAGMA user_version = 0"));
            // 0644: read and write for the owner, read for group and others.
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ReadOther));
        }
        OstrelDatabase db(path);
        // Atomic because the transaction's block sets it on the worker thread; -1 stays if the
        // block never gets that far.
        std::atomic<int> journalMode = -1;
        await(db.connection().transaction([&](sql::SqlSession &session) {
            session.insert<Accounts>(account(QStringLiteral("@a:example.org")));
            // SQLite's rollback journal exists only while a write is under way, so its mode has to
            // be read here, after the insert and before the commit.
            journalMode = fileMode(path + QStringLiteral("-journal"));
        }));
        QCOMPARE(fileMode(path), 0600);
        QCOMPARE(journalMode.load(), 0600);
    }

    void waitsForALockAnotherConnectionHolds()
    {
        TempDatabase db;
        // Done before the lock is taken, so that only the insert below has to wait and not the
        // setting up of the file.
        await(db->accountsDao().getAccountCount()); // the schema exists
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(db.path.toUtf8().constData(), &other), SQLITE_OK);
        // IMMEDIATE takes the write lock at once, without waiting for a first write.
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Released while our write waits for it.
        QTimer::singleShot(300, [other] {
            // Runs on the test's own thread, whose event loop turns while the insert is awaited; a
            // wait that blocked this thread would never see the lock released.
            sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(other);
        });
        // Meets the lock for about 300 ms and must wait it out rather than fail as busy.
        await(db->accountsDao().insertAccount(account(QStringLiteral("@a:example.org"))));
        QCOMPARE(await(db->accountsDao().getAccountCount()), 1);
    }

    void providerHoldsOneDatabaseAndClosesItOnDispose()
    {
        ProviderContainer container;
        // This copy keeps the object alive past the invalidation, so the call below reaches a
        // closed database and not a deleted one.
        const auto first = container.read(ostrelDatabaseProvider);
        QCOMPARE(container.read(ostrelDatabaseProvider).get(), first.get());

        container.invalidate(ostrelDatabaseProvider);
        // Use after closing ends in an error the caller can catch, not in a task that never
        // finishes.
        QCOMPARE(failureOf(first->settingsDao().getSetting(QStringLiteral("k"))), QStringLiteral("Database is closed"));
    }
};

// No GUI application is needed, only an event loop for the timer and the awaited tasks; the GUI
// thread of the first test is the main thread here.
QTEST_GUILESS_MAIN(TestSqlLayer)
#include "tst_sql_layer.moc"
