// Opening files of every schema version: creation, the upgrade steps with
// their column tests, and what a failing step leaves behind.

#include "database_test_support.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Has no protocol column, which version 6 added, and carries one row so that the tests can see it
// survive. The text ends in a semicolon, as do the other pieces here, so they can be joined with
// +.
const QString kAccountsV1 = QStringLiteral(
    "CREATE TABLE \"accounts\" (\"user_id\" TEXT NOT NULL, \"homeserver_url\" TEXT NOT NULL, \"access_token\" TEXT NOT NULL, "
    "\"device_id\" TEXT NULL, \"display_name\" TEXT NULL, \"avatar_url\" TEXT NULL, "
    "\"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_active\" IN (0, 1)), "
    "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (\"user_id\"));"
    "INSERT INTO accounts (user_id, homeserver_url, access_token) VALUES ('@old:example.org', 'https://example.org', '_secure_');");

// The tables of version 1 besides accounts, unchanged since, as version 1
// made them.
QString unchangedV1Tables()
{
    return QStringLiteral(
        "CREATE TABLE \"app_settings\" (\"key\" TEXT NOT NULL, \"value\" TEXT NOT NULL, PRIMARY KEY (\"key\"));"
        "CREATE TABLE \"cached_room_meta\" (\"account_user_id\" TEXT NOT NULL, \"room_id\" TEXT NOT NULL, \"display_name\" TEXT NULL, "
        "\"avatar_url\" TEXT NULL, \"topic\" TEXT NULL, \"unread_count\" INTEGER NOT NULL DEFAULT 0, "
        "\"highlight_count\" INTEGER NOT NULL DEFAULT 0, \"last_message_body\" TEXT NULL, \"last_message_sender\" TEXT NULL, "
        "\"last_message_timestamp\" INTEGER NULL, \"is_direct\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_direct\" IN (0, 1)), "
        "\"is_encrypted\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_encrypted\" IN (0, 1)), "
        "\"updated_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
        "PRIMARY KEY (\"account_user_id\", \"room_id\"));"
        "CREATE TABLE \"cached_messages\" (\"event_id\" TEXT NOT NULL, \"room_id\" TEXT NOT NULL, \"account_user_id\" TEXT NOT NULL, "
        "\"sender_user_id\" TEXT NOT NULL, \"sender_display_name\" TEXT NULL, \"type\" TEXT NOT NULL, \"message_type\" TEXT NULL, "
        "\"body\" TEXT NULL, \"formatted_body\" TEXT NULL, \"content_json\" TEXT NULL, \"origin_server_ts\" INTEGER NOT NULL, "
        "\"is_encrypted\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_encrypted\" IN (0, 1)), "
        "\"cached_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (\"event_id\"));");
}

// The file of `version`, frozen as text with a row in each of its tables:
// version 1's tables, then what each later version changed, as it did.
QString fileOfVersion(int version)
{
    // The rows go in right after the tables, so the later ALTER statements below work on a file
    // with data. Tables that came later get their rows in the step that made them.
    QString sql = kAccountsV1 + unchangedV1Tables()
                  + QStringLiteral("INSERT INTO app_settings VALUES ('theme_mode', 'dark');"
                                   "INSERT INTO cached_room_meta (account_user_id, room_id, display_name) VALUES ('@old:example.org', '!r', 'Room');"
                                   "INSERT INTO cached_messages (event_id, room_id, account_user_id, sender_user_id, type, body, origin_server_ts) "
                                   "VALUES ('$kept', '!r', '@old:example.org', '@a:example.org', 'm.room.message', 'kept words', 100);");
    // Pairs of a version and the SQL it brought, in rising order because later steps alter what
    // earlier ones made. Being a record of old files, they must not follow changes to the schema.
    // Version 14 has no entry, so its file differs from that of 13 in the stamp alone. Step 12
    // keys the index row by send time: 100 << 20 is 104857600, which leaves 1048576 rowids for
    // each time value. Its room_token is 'r' plus the room id in hex, so '!r' gives 'r2172'.
    const std::pair<int, const char *> steps[] = {
        {2, "CREATE TABLE \"spaces\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"name\" TEXT NOT NULL, "
            "\"icon\" TEXT NOT NULL DEFAULT 'folder', \"filter_type\" TEXT NOT NULL, \"filter_params\" TEXT NOT NULL DEFAULT '{}', "
            "\"account_id\" TEXT NULL, \"sort_order\" INTEGER NOT NULL DEFAULT 0);"
            "INSERT INTO spaces (name, filter_type, sort_order) VALUES ('All', 'all', 0), ('Work', 'manual', 3);"},
        {3, "ALTER TABLE spaces ADD COLUMN \"avatar_path\" TEXT NULL;"},
        {4, "ALTER TABLE spaces ADD COLUMN \"is_default\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_default\" IN (0, 1));"
            "UPDATE spaces SET is_default = 1 WHERE sort_order <= 2;"},
        {5, "CREATE VIRTUAL TABLE message_search_index USING fts5(event_id UNINDEXED, room_id UNINDEXED, "
            "account_user_id UNINDEXED, sender_display_name, body, tokenize='unicode61');"
            "INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) "
            "VALUES ('$kept', '!r', '@old:example.org', 'A', 'kept words');"},
        {6, "ALTER TABLE accounts ADD COLUMN \"protocol\" TEXT NOT NULL DEFAULT 'matrix';"},
        {7, "ALTER TABLE spaces ADD COLUMN \"emoji\" TEXT NULL;"},
        {8, "CREATE TABLE \"emoji_packs\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, \"name\" TEXT NOT NULL, "
            "\"avatar_path\" TEXT NULL, \"source\" TEXT NOT NULL DEFAULT 'matrix', \"source_id\" TEXT NULL, \"account_id\" TEXT NULL, "
            "\"sort_order\" INTEGER NOT NULL DEFAULT 0, "
            "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)));"
            "CREATE TABLE \"custom_emojis\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
            "\"pack_id\" INTEGER NOT NULL REFERENCES emoji_packs (id), \"shortcode\" TEXT NOT NULL, \"local_path\" TEXT NOT NULL, "
            "\"mxc_url\" TEXT NULL, \"mime_type\" TEXT NOT NULL DEFAULT 'image/png', \"width\" INTEGER NULL, \"height\" INTEGER NULL, "
            "\"usage\" TEXT NOT NULL DEFAULT 'both');"
            "INSERT INTO emoji_packs (name) VALUES ('Cats');"
            "INSERT INTO custom_emojis (pack_id, shortcode, local_path) VALUES (1, 'purr', '/packs/purr.png');"},
        {9, "CREATE TABLE \"saved_messages\" (\"event_id\" TEXT NOT NULL, \"room_id\" TEXT NOT NULL, \"room_name\" TEXT NULL, "
            "\"account_user_id\" TEXT NOT NULL, \"sender_user_id\" TEXT NOT NULL, \"sender_display_name\" TEXT NULL, "
            "\"body\" TEXT NULL, \"formatted_body\" TEXT NULL, \"message_type\" TEXT NULL, \"media_url\" TEXT NULL, "
            "\"mimetype\" TEXT NULL, \"origin_server_ts\" INTEGER NOT NULL, "
            "\"saved_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), PRIMARY KEY (\"event_id\"));"
            "INSERT INTO saved_messages (event_id, room_id, account_user_id, sender_user_id, body, origin_server_ts) "
            "VALUES ('$saved', '!r', '@old:example.org', '@a:example.org', 'saved words', 200);"},
        {10, "CREATE TABLE message_search_rowids (event_id TEXT NOT NULL PRIMARY KEY, fts_rowid INTEGER NOT NULL);"
             "INSERT INTO message_search_rowids SELECT event_id, rowid FROM message_search_index;"},
        {11, "DROP TABLE message_search_index;"
             "CREATE VIRTUAL TABLE message_search_index USING fts5(event_id UNINDEXED, room_id UNINDEXED, "
             "account_user_id UNINDEXED, sender_display_name, body, tokenize='unicode61', prefix='2 3');"
             "INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) "
             "VALUES ('$kept', '!r', '@old:example.org', 'A', 'kept words');"
             "DELETE FROM message_search_rowids;"
             "INSERT INTO message_search_rowids SELECT event_id, rowid FROM message_search_index;"},
        {12, "DROP TABLE message_search_index;"
             "CREATE VIRTUAL TABLE message_search_index USING fts5(event_id UNINDEXED, room_id UNINDEXED, "
             "account_user_id UNINDEXED, sender_display_name, body, room_token, tokenize='unicode61', prefix='2 3');"
             "INSERT INTO message_search_index (rowid, event_id, room_id, account_user_id, sender_display_name, body, room_token) "
             "VALUES (100 << 20, '$kept', '!r', '@old:example.org', 'A', 'kept words', 'r' || lower(hex('!r')));"
             "DELETE FROM message_search_rowids;"
             "INSERT INTO message_search_rowids SELECT event_id, rowid FROM message_search_index;"},
        {13, "CREATE UNIQUE INDEX emoji_packs_source ON emoji_packs (source, source_id, IFNULL(account_id, '')) "
             "WHERE source_id IS NOT NULL;"
             "CREATE INDEX custom_emojis_shortcode ON custom_emojis (shortcode COLLATE NOCASE);"},
        {15, "ALTER TABLE custom_emojis ADD COLUMN \"telegram_custom_emoji_id\" INTEGER NULL;"},
    };
    for (const auto &[since, change] : steps) {
        // Cumulative: version 4 takes the steps for 2, 3 and 4 on top of version 1.
        if (version >= since)
            sql += QString::fromUtf8(change);
    }
    return sql + QStringLiteral("PRAGMA user_version = %1;").arg(version);
}

// spaces as versions 3 (with avatar_path) and 4 (and is_default) had it.
QString spacesTable(bool withIsDefault)
{
    // %1 becomes the is_default column or nothing. emoji is missing in both forms, since version 7
    // added it.
    return QStringLiteral("CREATE TABLE spaces (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                          "icon TEXT NOT NULL DEFAULT 'folder', filter_type TEXT NOT NULL, filter_params TEXT NOT NULL DEFAULT '{}', "
                          "account_id TEXT NULL, sort_order INTEGER NOT NULL DEFAULT 0, avatar_path TEXT NULL%1);")
        .arg(withIsDefault ? QStringLiteral(", is_default INTEGER NOT NULL DEFAULT 0 CHECK (is_default IN (0, 1))") : QString());
}

// The index as version 5 made it, without the prefix option of version 11 and the room_token
// column of version 12.
const QString kFtsTable = QStringLiteral(
    "CREATE VIRTUAL TABLE message_search_index USING fts5(event_id UNINDEXED, room_id UNINDEXED, "
    "account_user_id UNINDEXED, sender_display_name, body, tokenize='unicode61');");

QString setVersion(int version)
{
    return QStringLiteral("PRAGMA user_version = %1;").arg(version);
}

// In alphabetical order, because tablesOf() sorts by name and the lists are compared as they
// stand. No step in fileOfVersion() makes the session_ tables, so with those files they have to
// come from the upgrade.
const QStringList kAllTables{QStringLiteral("accounts"),       QStringLiteral("app_settings"), QStringLiteral("cached_messages"),
                             QStringLiteral("cached_room_meta"), QStringLiteral("custom_emojis"), QStringLiteral("emoji_packs"),
                             QStringLiteral("message_search_index"), QStringLiteral("message_search_rowids"), QStringLiteral("saved_messages"),
                             QStringLiteral("session_contacts"), QStringLiteral("session_messages"), QStringLiteral("session_sync_state"),
                             QStringLiteral("session_unsent_messages"), QStringLiteral("spaces")};

// The order of a newly created table. An upgraded one can have is_default before emoji, so tests
// on such files sort both lists or spell out the order.
const QStringList kSpacesColumns{QStringLiteral("id"),         QStringLiteral("name"),       QStringLiteral("icon"),
                                 QStringLiteral("filter_type"), QStringLiteral("filter_params"), QStringLiteral("account_id"),
                                 QStringLiteral("sort_order"), QStringLiteral("avatar_path"), QStringLiteral("emoji"),
                                 QStringLiteral("is_default")};

// Leaves out SQLite's own tables, such as sqlite_sequence, which AUTOINCREMENT brings, and the
// shadow tables that FTS5 keeps beside the index, such as message_search_index_data.
// message_search_index itself stays, as the pattern needs at least one character after that name.
QStringList tablesOf(const QString &path)
{
    return queryColumn(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                            "AND name NOT LIKE 'message_search_index_%' ORDER BY name"));
}

// Opens the file as the program does and runs one statement.
void openAndTouch(const QString &path)
{
    // A failed upgrade comes out of the first statement and not the constructor, so making the
    // object is not enough. getSetting() suits old files, since app_settings has been there from
    // version 1. Comparing the failure text with an empty string shows the message when the
    // opening fails. The database object is gone when this returns, so the plain SQLite helpers
    // can then read the file on their own.
    OstrelDatabase database(path);
    QCOMPARE(failureOf(database.settingsDao().getSetting(QStringLiteral("theme_mode"))), QString());
}

} // namespace

// Most tests follow one path: write a file with plain SQLite, stamp its user_version, open it
// through OstrelDatabase, then read it back with plain SQLite. Writing and reading outside the
// program's own layer keeps a fault there from hiding itself. Fixtures hold what their step needs
// and may lack other tables of the version they are stamped with.
class TestDatabaseMigrations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // There is no file at the path yet, so opening it creates one. The second query matches
    // 'CREATE TABLE%', which skips the index, a CREATE VIRTUAL TABLE; the third asks for indexes
    // with SQL of their own, since those SQLite makes for primary keys have none.
    void newFileGetsTheWholeSchema()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.sqlite"));
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(tablesOf(path), kAllTables);
        // Tables are created in the order of the schema list.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE 'CREATE TABLE%' "
                                                  "AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'message_search_index_%' ORDER BY rowid")),
                 (QStringList{"accounts", "app_settings", "cached_room_meta", "cached_messages", "spaces", "emoji_packs",
                              "custom_emojis", "saved_messages", "message_search_rowids", "session_messages",
                              "session_unsent_messages", "session_contacts", "session_sync_state"}));
        // The tables' own keys and the emoji indexes: no view or trigger.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('view', 'trigger') "
                                                  "OR (type = 'index' AND sql IS NOT NULL) ORDER BY name")),
                 (QStringList{"custom_emojis_shortcode", "emoji_packs_source"}));
    }

    // SQLite keeps a table's CREATE statement as written, so these texts fix quoting, spacing and
    // column order too. A change to one of these tables in the schema has to be made here in the
    // same form.
    void statementFormsAreThoseOfTheSchema_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("sql");
        // protocol stands before is_active here, while ALTER TABLE puts it last in an upgraded
        // file. Statements on this table therefore have to name their columns.
        QTest::newRow("accounts") << "accounts"
                                  << "CREATE TABLE \"accounts\" (\"user_id\" TEXT NOT NULL, \"homeserver_url\" TEXT NOT NULL, "
                                     "\"access_token\" TEXT NOT NULL, \"device_id\" TEXT NULL, \"display_name\" TEXT NULL, "
                                     "\"avatar_url\" TEXT NULL, \"protocol\" TEXT NOT NULL DEFAULT 'matrix', "
                                     "\"is_active\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_active\" IN (0, 1)), "
                                     "\"created_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
                                     "PRIMARY KEY (\"user_id\"))";
        // telegram_custom_emoji_id is last, where ALTER TABLE also puts it, so new and upgraded
        // tables share one order.
        QTest::newRow("custom_emojis") << "custom_emojis"
                                       << "CREATE TABLE \"custom_emojis\" (\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                          "\"pack_id\" INTEGER NOT NULL REFERENCES emoji_packs (id), \"shortcode\" TEXT NOT NULL, "
                                          "\"local_path\" TEXT NOT NULL, \"mxc_url\" TEXT NULL, "
                                          "\"mime_type\" TEXT NOT NULL DEFAULT 'image/png', \"width\" INTEGER NULL, "
                                          "\"height\" INTEGER NULL, \"usage\" TEXT NOT NULL DEFAULT 'both', "
                                          "\"telegram_custom_emoji_id\" INTEGER NULL)";
        QTest::newRow("cached_room_meta") << "cached_room_meta"
                                          << "CREATE TABLE \"cached_room_meta\" (\"account_user_id\" TEXT NOT NULL, "
                                             "\"room_id\" TEXT NOT NULL, \"display_name\" TEXT NULL, \"avatar_url\" TEXT NULL, "
                                             "\"topic\" TEXT NULL, \"unread_count\" INTEGER NOT NULL DEFAULT 0, "
                                             "\"highlight_count\" INTEGER NOT NULL DEFAULT 0, \"last_message_body\" TEXT NULL, "
                                             "\"last_message_sender\" TEXT NULL, \"last_message_timestamp\" INTEGER NULL, "
                                             "\"is_direct\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_direct\" IN (0, 1)), "
                                             "\"is_encrypted\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_encrypted\" IN (0, 1)), "
                                             "\"updated_at\" INTEGER NOT NULL DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER)), "
                                             "PRIMARY KEY (\"account_user_id\", \"room_id\"))";
        // Compared with its line breaks and indentation. prefix='2 3' makes FTS5 keep indexes of
        // two and three character prefixes, and room_token is an indexed column, while room_id is
        // UNINDEXED and cannot be matched.
        QTest::newRow("message_search_index") << "message_search_index"
                                              << "CREATE VIRTUAL TABLE message_search_index USING fts5(\n"
                                                 "  event_id UNINDEXED,\n  room_id UNINDEXED,\n  account_user_id UNINDEXED,\n"
                                                 "  sender_display_name,\n  body,\n  room_token,\n  tokenize='unicode61',\n  prefix='2 3'\n)";
    }

    void statementFormsAreThoseOfTheSchema()
    {
        QFETCH(QString, table);
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new.sqlite"));
        openAndTouch(path);
        // A list of one: a missing object would give an empty list, and a failed query an 'error:
        // ' entry.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(table)), QStringList{sql});
    }

    void version1GetsEveryLaterTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v1.sqlite"));
        // Just the four first tables, so the remaining ten of kAllTables have to be created on the
        // way.
        runSql(path, kAccountsV1 + unchangedV1Tables() + setVersion(1));
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(tablesOf(path), kAllTables);
        // Compared unsorted: version 1 had no spaces table, so the upgrade ends with the column
        // order of a new file.
        QCOMPARE(columnsOf(path, QStringLiteral("spaces")), kSpacesColumns);
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT protocol FROM accounts")), QStringList{"matrix"});
    }

    void everyVersionKeepsItsRows_data()
    {
        QTest::addColumn<int>("version");
        // Stops below kSchemaVersion, since a file already stamped with it runs no step. Raising
        // kSchemaVersion adds a row for the version before it, and fileOfVersion() then needs an
        // entry for whatever that version changed.
        for (int version = 1; version < OstrelDatabase::kSchemaVersion; ++version)
            QTest::addRow("version %d", version) << version;
    }

    // Upgraded, a file of each version has the tables and columns of a new
    // one, and every row it held.
    void everyVersionKeepsItsRows()
    {
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("new.sqlite"));
        // A new file serves as the reference, so the column check below needs no list for each
        // table.
        openAndTouch(fresh);
        const QString path = dir.filePath(QStringLiteral("old.sqlite"));
        runSql(path, fileOfVersion(version));
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(tablesOf(path), kAllTables);
        for (const QString &table : kAllTables) {
            QStringList upgraded = columnsOf(path, table);
            QStringList created = columnsOf(fresh, table);
            // Sorted because added columns stand last in an upgraded table, while a new table may
            // have them further in.
            upgraded.sort();
            created.sort();
            QCOMPARE(upgraded, created);
        }
        // queryColumn() returns the first column alone, so the selects join several values with
        // ||. In SQLite a null operand makes the whole result null, which would come back as
        // "NULL" and fail the comparison.
        const auto rows = [&](const char *select) { return queryColumn(path, QString::fromUtf8(select)); };
        QCOMPARE(rows("SELECT user_id || ' ' || access_token || ' ' || protocol FROM accounts"), QStringList{"@old:example.org _secure_ matrix"});
        QCOMPARE(rows("SELECT key || '=' || value FROM app_settings"), QStringList{"theme_mode=dark"});
        QCOMPARE(rows("SELECT room_id || ' ' || display_name FROM cached_room_meta"), QStringList{"!r Room"});
        QCOMPARE(rows("SELECT event_id || ' ' || body FROM cached_messages"), QStringList{"$kept kept words"});
        // Versions 2 and 3 have no is_default, so the upgrade works it out: 'All' at sort_order 0
        // gets 1, 'Work' at 3 gets 0. Version 1 has no spaces table, and the one the upgrade makes
        // stays empty.
        QCOMPARE(rows("SELECT name || ' ' || is_default FROM spaces ORDER BY id"),
                 version >= 2 ? (QStringList{"All 1", "Work 0"}) : QStringList());
        // Goes through the rowid map, so the map has to follow whatever rowids a rebuild of the
        // index gave. Before version 5 there is no index, and the upgrade does not fill it from
        // cached_messages, although '$kept' is there.
        QCOMPARE(rows("SELECT m.event_id || '=' || f.body FROM message_search_rowids m JOIN message_search_index f ON f.rowid = m.fts_rowid"),
                 version >= 5 ? QStringList{"$kept=kept words"} : QStringList());
        QCOMPARE(rows("SELECT p.name || ':' || e.shortcode FROM custom_emojis e JOIN emoji_packs p ON p.id = e.pack_id"),
                 version >= 8 ? QStringList{"Cats:purr"} : QStringList());
        // The fixture's emoji never gets a Telegram id, so it is null whether the column came with
        // the file or from the upgrade.
        QCOMPARE(rows("SELECT shortcode FROM custom_emojis WHERE telegram_custom_emoji_id IS NULL"),
                 version >= 8 ? QStringList{"purr"} : QStringList());
        QCOMPARE(rows("SELECT event_id || ' ' || body FROM saved_messages"), version >= 9 ? QStringList{"$saved saved words"} : QStringList());
    }

    void version3MarksTheDefaultSpaces()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v3.sqlite"));
        // 'Work' has sort_order 2 like 'DMs', but is a manual space with an account; 'Later' has
        // no account but sort_order 3. Neither may be taken for one of the three default spaces.
        runSql(path, kAccountsV1 + unchangedV1Tables() + spacesTable(false)
                         + QStringLiteral("INSERT INTO spaces (name, filter_type, sort_order, account_id) VALUES "
                                          "('All', 'all', 0, NULL), ('Unread', 'unread', 1, NULL), ('DMs', 'dms', 2, NULL), "
                                          "('Work', 'manual', 2, '@me:example.org'), ('Later', 'manual', 3, NULL);")
                         + setVersion(3));
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT is_default FROM spaces ORDER BY id")), (QStringList{"1", "1", "1", "0", "0"}));
        // The columns added by upgrades stand after the older ones.
        QCOMPARE(columnsOf(path, QStringLiteral("spaces")),
                 (QStringList{"id", "name", "icon", "filter_type", "filter_params", "account_id", "sort_order", "avatar_path",
                              "is_default", "emoji"}));
        QCOMPARE(tablesOf(path), kAllTables);
    }

    // SQLite refuses to add a column that exists, so the step has to look first. The second case
    // stands for a version 5 file that already has it.
    void version5AddsTheProtocolColumnOnlyWhenMissing_data()
    {
        QTest::addColumn<bool>("hasProtocol");
        QTest::addColumn<QString>("expectedProtocol");
        QTest::newRow("without protocol") << false << "matrix";
        QTest::newRow("with protocol") << true << "telegram";
    }

    void version5AddsTheProtocolColumnOnlyWhenMissing()
    {
        QFETCH(bool, hasProtocol);
        QFETCH(QString, expectedProtocol);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v5.sqlite"));
        QString fixture = kAccountsV1 + unchangedV1Tables() + spacesTable(true) + kFtsTable;
        // 'telegram' differs from the column's default, so a column made anew or reset would show
        // up as 'matrix'.
        if (hasProtocol)
            fixture += QStringLiteral("ALTER TABLE accounts ADD COLUMN protocol TEXT NOT NULL DEFAULT 'matrix';"
                                      "UPDATE accounts SET protocol = 'telegram';");
        runSql(path, fixture + setVersion(5));
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(columnsOf(path, QStringLiteral("accounts")).count(QStringLiteral("protocol")), 1);
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT protocol FROM accounts")), QStringList{expectedProtocol});
    }

    void version9MapsTheIndexedEventsToTheirRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v9.sqlite"));
        // The index holds two rows and there is no map, which version 10 brought. emoji_packs and
        // saved_messages are absent too, and the opening has to get past that.
        runSql(path, kAccountsV1 + unchangedV1Tables() + spacesTable(true) + kFtsTable
                         + QStringLiteral("INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) "
                                          "VALUES ('$a', '!r', '@me', 'A', 'first'), ('$b', '!r', '@me', 'B', 'second');")
                         + setVersion(9));
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        // The join finds a body only where a map entry points at a living index row, so a missing
        // or stale entry would drop a line here. It does not test the rowids themselves, which may
        // change in the upgrade.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT m.event_id || '=' || f.body FROM message_search_rowids m "
                                                  "JOIN message_search_index f ON f.rowid = m.fts_rowid ORDER BY m.event_id")),
                 (QStringList{"$a=first", "$b=second"}));
    }

    // Version 11 kept its index rows in the order they were written: a
    // backfill wrote old messages after new ones. The upgrade keys every row
    // by its send time, so the newest sent come first, in a room too.
    void version11KeysTheIndexBySendTime_data()
    {
        // nullopt searches across rooms; a room id narrows the search, and then '$elsewhere' from
        // '!s' must drop out.
        QTest::addColumn<std::optional<QString>>("roomId");
        QTest::newRow("every room") << std::optional<QString>();
        QTest::newRow("one room") << std::optional<QString>(QStringLiteral("!r"));
    }

    void version11KeysTheIndexBySendTime()
    {
        QFETCH(std::optional<QString>, roomId);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v11.sqlite"));
        // $gone was removed, leaving a gap; $uncached has no cache row.
        runSql(path, kAccountsV1 + unchangedV1Tables() + spacesTable(true) + kFtsTable
                         + QStringLiteral("CREATE TABLE message_search_rowids (event_id TEXT NOT NULL PRIMARY KEY, fts_rowid INTEGER NOT NULL);"
                                          "INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) "
                                          "VALUES ('$new', '!r', '@me', 'A', 'hello new'), ('$gone', '!r', '@me', 'G', 'gone'), "
                                          "('$uncached', '!r', '@me', 'U', 'hello uncached'), ('$old', '!r', '@me', 'B', 'hello old'), "
                                          "('$elsewhere', '!s', '@me', 'C', 'hello there'), ('$older', '!r', '@me', 'B', 'hello older');"
                                          "DELETE FROM message_search_index WHERE event_id = '$gone';"
                                          "INSERT INTO message_search_rowids SELECT event_id, rowid FROM message_search_index;"
                                          "INSERT INTO cached_messages (event_id, room_id, account_user_id, sender_user_id, type, "
                                          "origin_server_ts) VALUES ('$new', '!r', '@me', '@a', 'm.room.message', 900), "
                                          "('$old', '!r', '@me', '@a', 'm.room.message', 100), "
                                          "('$elsewhere', '!s', '@me', '@a', 'm.room.message', 500), "
                                          "('$older', '!r', '@me', '@a', 'm.room.message', 100);")
                         + setVersion(11));
        // Send times are 900 for $new, 500 for $elsewhere and 100 for both $old and $older;
        // $uncached has none and comes last. $older was written after $old (rowid 6 against 4), so
        // it wins the tie. By the old rowids the order would have been $older, $elsewhere, $old,
        // $uncached, $new.
        QStringList found;
        {
            // The inner block closes the database before the file is read with plain SQLite.
            OstrelDatabase database(path);
            for (const auto &row : await(database.messagesDao().searchMessages(QStringLiteral("hello"), roomId)))
                found.append(row.eventId);
            // Replacing a message after the rebuild still drops its old row.
            await(database.messagesDao().indexMessages({{"$old", "!r", "@me", "B", "third"}}));
        }

        // Of one second, the row written later comes first.
        QCOMPARE(found, roomId ? QStringList({"$new", "$older", "$old", "$uncached"})
                               : QStringList({"$new", "$elsewhere", "$older", "$old", "$uncached"}));
        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT m.event_id || '=' || f.body FROM message_search_rowids m "
                                                  "JOIN message_search_index f ON f.rowid = m.fts_rowid ORDER BY m.event_id")),
                 (QStringList{"$elsewhere=hello there", "$new=hello new", "$old=third", "$older=hello older", "$uncached=hello uncached"}));
        // Six rows were written and $gone deleted, which leaves five. Had the replacement kept the
        // old row of $old, there would be six; the join above cannot show that, since a stray row
        // has no map entry.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT count(*) FROM message_search_index")), QStringList{"5"});
    }

    // Version 15 and earlier indexed own messages under their local echo's
    // transaction id as well, rows no edit or redaction reached: they go,
    // and what was found under them is no longer found.
    void version15DropsTheRowsOfLocalEchoes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v15.sqlite"));
        // The echo is planted in the index, the rowid map and the message cache. Its rowid is 200
        // << 20, that is 209715200, so it counts as sent after '$kept', which has 100. Its text
        // contains 'kept' as well, so the search below would find it too if it stayed.
        runSql(path, fileOfVersion(15)
                         + QStringLiteral("INSERT INTO message_search_index (rowid, event_id, room_id, account_user_id, sender_display_name, "
                                          "body, room_token) VALUES (200 << 20, 'ostrel.1766700000000.3', '!r', '@old:example.org', 'A', "
                                          "'kept words redacted since', 'r' || lower(hex('!r')));"
                                          "INSERT INTO message_search_rowids VALUES ('ostrel.1766700000000.3', 200 << 20);"
                                          "INSERT INTO cached_messages (event_id, room_id, account_user_id, sender_user_id, type, body, "
                                          "origin_server_ts) VALUES ('ostrel.1766700000000.3', '!r', '@old:example.org', '@a:example.org', "
                                          "'m.room.message', 'kept words redacted since', 200);"));
        QStringList found;
        {
            OstrelDatabase database(path);
            for (const auto &row : await(database.messagesDao().searchMessages(QStringLiteral("kept"), QStringLiteral("!r"))))
                found.append(row.eventId);
        }
        QCOMPARE(found, QStringList{"$kept"});
        // The echo has to be gone from the three tables together: a leftover map entry, for one,
        // would point at an index row that no longer exists.
        for (const char *table : {"message_search_index", "message_search_rowids", "cached_messages"})
            QCOMPARE(queryColumn(path, QStringLiteral("SELECT event_id FROM %1").arg(QLatin1String(table))), QStringList{"$kept"});
    }

    // Two imports that overlapped before packs were unique by source: the
    // copies fold into the oldest pack, keeping every emoji.
    void version11FoldsDuplicatePacks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v11.sqlite"));
        // Starts from a complete new file and then takes it back to what version 11 allowed, which
        // spares a fixture for the emoji tables.
        openAndTouch(path);
        // The unique index has to go before the inserts, or it would refuse pack 2. Packs 1 and 2
        // agree in source, source_id and account, as do 3 and 4, where a null account counts as
        // equal to null. Pack 5 has another account. Packs 6 and 7 have no source_id and so are
        // not duplicates, though their names match.
        runSql(path, QStringLiteral("DROP INDEX emoji_packs_source; DROP INDEX custom_emojis_shortcode;"
                                    "INSERT INTO emoji_packs (id, name, source, source_id, account_id) VALUES "
                                    "(1, 'A', 'matrix', '!r:pack', '@me:x'), (2, 'A', 'matrix', '!r:pack', '@me:x'), "
                                    "(3, 'Personal', 'local', 'personal', NULL), (4, 'Personal', 'local', 'personal', NULL), "
                                    "(5, 'B', 'matrix', '!r:pack', '@other:x'), (6, 'T', 'local', NULL, NULL), (7, 'T', 'local', NULL, NULL);"
                                    "INSERT INTO custom_emojis (pack_id, shortcode, local_path) VALUES "
                                    "(1, 'a', '/a'), (2, 'b', '/b'), (4, 'c', '/c'), (5, 'd', '/d');")
                         + setVersion(11));
        // The second opening sees the stamp 11 and runs the later steps on the prepared rows.
        openAndTouch(path);

        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        // 2 folds into 1 and 4 into 3: the lowest id of a group stays.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT id FROM emoji_packs ORDER BY id")), (QStringList{"1", "3", "5", "6", "7"}));
        // Each entry is shortcode and pack id: 'b' moved from pack 2 to 1 and 'c' from 4 to 3,
        // while 'a' and 'd' stayed.
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT shortcode || pack_id FROM custom_emojis ORDER BY shortcode")),
                 (QStringList{"a1", "b1", "c3", "d5"}));
        // CREATE UNIQUE INDEX fails while duplicates exist, so its presence also shows that the
        // folding came first.
        QVERIFY(queryColumn(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'")).contains(QStringLiteral("emoji_packs_source")));
    }

    // A file from a later version, or one stamped with an earlier version
    // without all that version made, may lack what this version uses (here
    // the rowid map, the index's room column and a column); it gets them,
    // keeps its rows and can be indexed.
    void fileGetsWhatThisVersionNeedsWhateverItsStamp_data()
    {
        QTest::addColumn<int>("stamp");
        // Taken from kSchemaVersion, so this stays a later version when the schema moves on.
        QTest::newRow("later version") << OstrelDatabase::kSchemaVersion + 1;
        QTest::newRow("version 12 without its objects") << 12;
    }

    void fileGetsWhatThisVersionNeedsWhateverItsStamp()
    {
        QFETCH(int, stamp);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stamped.sqlite"));
        // Missing here are the rowid map, room_token, is_default, emoji, protocol and
        // telegram_custom_emoji_id, besides whole tables. Going by the stamp alone, a later
        // version would get none of these six, and version 12 just the last.
        runSql(path, kAccountsV1 + unchangedV1Tables() + spacesTable(false) + kFtsTable
                         + QStringLiteral("CREATE TABLE custom_emojis (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                                          "pack_id INTEGER NOT NULL, shortcode TEXT NOT NULL, local_path TEXT NOT NULL, "
                                          "mxc_url TEXT NULL, mime_type TEXT NOT NULL DEFAULT 'image/png', width INTEGER NULL, "
                                          "height INTEGER NULL, usage TEXT NOT NULL DEFAULT 'both');")
                         + QStringLiteral("INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) "
                                          "VALUES ('$kept', '!r', '@me', 'A', 'hello kept');")
                         + setVersion(stamp));
        {
            OstrelDatabase database(path);
            QCOMPARE(failureOf(database.messagesDao().indexMessages({{"$new", "!r", "@me", "B", "hello new"}})), QString());
            // Indexes '$kept' again. Its first row was written before there was a map, so
            // replacing it instead of doubling it depends on the map having been filled from the
            // existing index.
            QCOMPARE(failureOf(database.messagesDao().indexMessages({{"$kept", "!r", "@me", "A", "hello again"}})), QString());
            QStringList found;
            for (const auto &row : await(database.messagesDao().searchMessages(QStringLiteral("hello"), QStringLiteral("!r"))))
                found.append(row.body);
            // Neither message is in cached_messages, so their order is not what is tested here.
            found.sort();
            QCOMPARE(found, (QStringList{"hello again", "hello new"}));
        }
        QCOMPARE(tablesOf(path), kAllTables);
        auto spacesColumns = columnsOf(path, QStringLiteral("spaces"));
        spacesColumns.sort();
        auto expectedColumns = kSpacesColumns;
        expectedColumns.sort();
        QCOMPARE(spacesColumns, expectedColumns);
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT protocol FROM accounts")), QStringList{"matrix"});
        QVERIFY(columnsOf(path, QStringLiteral("custom_emojis")).contains(QStringLiteral("telegram_custom_emoji_id")));
    }

    // The stored version is this one: no step runs, not even one whose
    // absence would show.
    void currentVersionRunsNoUpgradeStep()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("current.sqlite"));
        // Stamped as current but without most tables and without is_default, so any step that ran
        // would leave a trace. Opening works because getSetting() needs app_settings alone.
        runSql(path, kAccountsV1 + unchangedV1Tables() + spacesTable(false) + setVersion(OstrelDatabase::kSchemaVersion));
        openAndTouch(path);

        // The same five tables as before: filling in what a file lacks happens for other stamps,
        // as the test above shows, and is skipped for this one.
        QCOMPARE(tablesOf(path), (QStringList{"accounts", "app_settings", "cached_messages", "cached_room_meta", "spaces"}));
        QVERIFY(!columnsOf(path, QStringLiteral("spaces")).contains(QStringLiteral("is_default")));
    }

    void failingStepKeepsTheFileAndIsRepeated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v4.sqlite"));
        // Version 4 without an accounts table: step 5 cannot add its column.
        runSql(path, unchangedV1Tables() + spacesTable(true) + setVersion(4));

        {
            // The constructor does not report the failure; it comes out of the first statement's
            // task.
            OstrelDatabase database(path);
            QVERIFY(failureOf(database.settingsDao().getSetting(QStringLiteral("k"))).contains(QStringLiteral("no such table: accounts")));
            // Every later statement tries the opening again, and fails the same way.
            QVERIFY(failureOf(database.spacesDao().getSpaceCount()).contains(QStringLiteral("no such table: accounts")));
        }
        // SQLite rolls back user_version and CREATE TABLE with the transaction, so the file is
        // again a plain version 4 file and can be tried anew.
        QCOMPARE(userVersion(path), 4);
        // Step 4 ran before the failure and was rolled back with it.
        QCOMPARE(tablesOf(path), (QStringList{"app_settings", "cached_messages", "cached_room_meta", "spaces"}));

        // The next start repeats the upgrade from version 4.
        runSql(path, kAccountsV1);
        // With accounts in place, step 5 can add its column, starting again from the stamp 4.
        openAndTouch(path);
        QCOMPARE(userVersion(path), OstrelDatabase::kSchemaVersion);
        QCOMPARE(tablesOf(path), kAllTables);
        QCOMPARE(queryColumn(path, QStringLiteral("SELECT protocol FROM accounts")), QStringList{"matrix"});
    }
};

// The tests wait on tasks through an event loop, which needs an application object but no display.
QTEST_GUILESS_MAIN(TestDatabaseMigrations)
#include "tst_database_migrations.moc"
