#include "database/database.h"

#include "database/tables/accounts_table.h"
#include "database/tables/app_settings_table.h"
#include "database/tables/cached_messages_table.h"
#include "database/tables/cached_room_meta_table.h"
#include "database/tables/custom_emojis_table.h"
#include "database/tables/emoji_packs_table.h"
#include "database/tables/saved_messages_table.h"
#include "database/tables/spaces_table.h"

#include <QDir>
#include <QStandardPaths>

#include <limits>
#include <mutex>

#include <sqlite3.h>

namespace ostrel {

namespace {

// The full-text index. Its prefix indexes (of 2 and 3 characters) answer
// the short prefixes that every search term is from their own index rather
// than by merging the lists of every word that starts with them, at the
// cost of slower inserts and a larger file. room_token holds one term per
// row that names its room (see indexRoomToken), and the rowids follow send
// times (see indexKeyBase).
void createFts5Table(sql::SqlSession &session, const QString &name = QStringLiteral("message_search_index"))
{
    session.execute(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(\n"
                                   "  event_id UNINDEXED,\n"
                                   "  room_id UNINDEXED,\n"
                                   "  account_user_id UNINDEXED,\n"
                                   "  sender_display_name,\n"
                                   "  body,\n"
                                   "  room_token,\n"
                                   "  tokenize='unicode61',\n"
                                   "  prefix='2 3'\n"
                                   ")")
                        .arg(name));
}

// Rebuilds the full-text index in its current form, each row keyed by the
// send time of its cached message, then maps every event to its new row.
// Rows beyond what one second's key range holds take rowids after all others.
void rebuildFts5Table(sql::SqlSession &session)
{
    const QString rebuilt = QStringLiteral("message_search_rebuilt");
    createFts5Table(session, rebuilt);
    session.execute(QStringLiteral("INSERT INTO %1 (rowid, event_id, room_id, account_user_id, sender_display_name, body, room_token) "
                                   "SELECT CASE WHEN place < %3 THEN base + place END, event_id, room_id, account_user_id, "
                                   "sender_display_name, body, 'r' || lower(hex(room_id)) FROM ("
                                   "  SELECT f.*, (max(0, min(coalesce(cm.origin_server_ts, 0), %4)) << %2) AS base, "
                                   "  row_number() OVER (PARTITION BY max(0, min(coalesce(cm.origin_server_ts, 0), %4)) ORDER BY f.rowid) - 1 "
                                   "  AS place FROM message_search_index f LEFT JOIN cached_messages cm ON cm.event_id = f.event_id) "
                                   "ORDER BY place >= %3, base + place")
                        .arg(rebuilt)
                        .arg(kIndexKeyShift)
                        .arg(qint64(1) << kIndexKeyShift)
                        .arg(indexKeyBase(std::numeric_limits<qint64>::max()) >> kIndexKeyShift));
    session.execute(QStringLiteral("DROP TABLE message_search_index"));
    session.execute(QStringLiteral("ALTER TABLE %1 RENAME TO message_search_index").arg(rebuilt));
    session.execute(QStringLiteral("DELETE FROM message_search_rowids"));
    session.execute(QStringLiteral("INSERT OR REPLACE INTO message_search_rowids (event_id, fts_rowid) "
                                   "SELECT event_id, rowid FROM message_search_index"));
}

// Which index row holds each event, so that replacing or removing one event's
// row is a lookup by rowid rather than a scan of the index's unindexed column.
void createSearchRowidTable(sql::SqlSession &session)
{
    session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS message_search_rowids "
                                   "(event_id TEXT NOT NULL PRIMARY KEY, fts_rowid INTEGER NOT NULL)"));
}

template<typename Table>
bool hasColumn(sql::SqlSession &session, const char *column)
{
    const auto rows = session.select(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(Table::tableName)));
    return std::any_of(rows.begin(), rows.end(), [&](const sql::SqlRow &row) { return row.read<QString>(u"name") == QLatin1String(column); });
}

template<typename Table, typename ColumnType>
void addColumnIfMissing(sql::SqlSession &session, const ColumnType &column)
{
    if (!hasColumn<Table>(session, column.name))
        session.addColumn<Table>(column);
}

// One pack per (source, source id, account id) of a pack with a source id;
// an absent account counts as one value, so that the Personal pack cannot
// be made twice either.
void createEmojiPackSourceIndex(sql::SqlSession &session)
{
    session.execute(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS emoji_packs_source "
                                   "ON emoji_packs (source, source_id, IFNULL(account_id, '')) WHERE source_id IS NOT NULL"));
}

// Shortcode completion's prefix ranges, in the letter case LIKE ignores.
void createEmojiShortcodeIndex(sql::SqlSession &session)
{
    session.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS custom_emojis_shortcode ON custom_emojis (shortcode COLLATE NOCASE)"));
}

// Packs that overlapping imports made twice: the emoji of each copy move to
// the oldest pack of its source, and the copies go.
void mergeDuplicateEmojiPacks(sql::SqlSession &session)
{
    const QString oldestOfSameSource = QStringLiteral(
        "(SELECT MIN(k.id) FROM emoji_packs k, emoji_packs p WHERE p.id = %1 AND k.source = p.source "
        "AND k.source_id = p.source_id AND IFNULL(k.account_id, '') = IFNULL(p.account_id, ''))");
    session.execute(QStringLiteral("UPDATE custom_emojis SET pack_id = %1 WHERE pack_id IN (SELECT id FROM emoji_packs WHERE source_id IS NOT NULL)")
                        .arg(oldestOfSameSource.arg(QLatin1String("custom_emojis.pack_id"))));
    session.execute(QStringLiteral("DELETE FROM emoji_packs WHERE source_id IS NOT NULL AND id <> %1")
                        .arg(oldestOfSameSource.arg(QLatin1String("emoji_packs.id"))));
}

void createSchema(sql::SqlSession &session)
{
    session.createTable<Accounts>();
    session.createTable<AppSettings>();
    session.createTable<CachedRoomMeta>();
    session.createTable<CachedMessages>();
    session.createTable<Spaces>();
    session.createTable<EmojiPacks>();
    session.createTable<CustomEmojis>();
    createEmojiPackSourceIndex(session);
    createEmojiShortcodeIndex(session);
    session.createTable<SavedMessages>();
    createFts5Table(session);
    createSearchRowidTable(session);
    SessionDao::createTables(session);
}

bool tableExists(sql::SqlSession &session, const QString &name)
{
    return !session.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {name}).empty();
}

// Earlier versions indexed an own message also under its local echo's
// transaction id ("ostrel.<ms>.<n>"), a row that no later edit or redaction
// reached. No event the server names has such an id.
void removeLocalEchoRows(sql::SqlSession &session)
{
    const QString echoCondition = QStringLiteral(" WHERE event_id GLOB 'ostrel.*'");
    for (const QString &table : {QStringLiteral("message_search_index"), QStringLiteral("message_search_rowids"),
                                 QString::fromLatin1(CachedMessages::tableName)}) {
        if (tableExists(session, table))
            session.execute(QStringLiteral("DELETE FROM ") + table + echoCondition);
    }
}

// After every upgrade, whatever the file's stamp claims (a later version, or
// an earlier one stamped without all it made): every table, column and index
// that this version reads must be there (missing ones are made as a new file
// would have them), and an index of another form is rebuilt.
void ensureSchema(sql::SqlSession &session)
{
    const bool hadIndex = tableExists(session, QStringLiteral("message_search_index"));
    const bool hadRowids = tableExists(session, QStringLiteral("message_search_rowids"));
    // The packs' unique index cannot be made over packs made twice.
    if (tableExists(session, QLatin1String(EmojiPacks::tableName)) && tableExists(session, QLatin1String(CustomEmojis::tableName))
        && !tableExists(session, QStringLiteral("emoji_packs_source")))
        mergeDuplicateEmojiPacks(session);
    createSchema(session);
    addColumnIfMissing<Accounts>(session, Accounts::protocol);
    addColumnIfMissing<Spaces>(session, Spaces::avatarPath);
    addColumnIfMissing<Spaces>(session, Spaces::isDefault);
    addColumnIfMissing<Spaces>(session, Spaces::emoji);
    addColumnIfMissing<CustomEmojis>(session, CustomEmojis::telegramCustomEmojiId);
    const auto indexColumns = session.select(QStringLiteral("SELECT name FROM pragma_table_info('message_search_index')"));
    const bool indexHasRoomToken = std::any_of(indexColumns.begin(), indexColumns.end(),
                                               [](const sql::SqlRow &row) { return row.read<QString>(u"name") == u"room_token"; });
    if (hadIndex && (!hadRowids || !indexHasRoomToken))
        rebuildFts5Table(session);
}

// Every step whose version test holds runs, in order.
void upgradeSchema(sql::SqlSession &session, int from)
{
    if (from < 2)
        session.createTable<Spaces>();
    if (from < 3)
        addColumnIfMissing<Spaces>(session, Spaces::avatarPath);
    if (from < 4) {
        addColumnIfMissing<Spaces>(session, Spaces::isDefault);
        // The three default spaces sit at positions 0 to 2 without an account.
        session.execute(QStringLiteral("UPDATE spaces SET is_default = 1 WHERE sort_order <= 2 AND account_id IS NULL"));
    }
    if (from < 5)
        createFts5Table(session);
    if (from < 6)
        addColumnIfMissing<Accounts>(session, Accounts::protocol);
    if (from < 7)
        addColumnIfMissing<Spaces>(session, Spaces::emoji);
    if (from < 8) {
        session.createTable<EmojiPacks>();
        session.createTable<CustomEmojis>();
    }
    if (from < 9)
        session.createTable<SavedMessages>();
    if (from < 10)
        createSearchRowidTable(session);
    if (from < 12)
        rebuildFts5Table(session);
    if (from < 13 && tableExists(session, QLatin1String(EmojiPacks::tableName)) && tableExists(session, QLatin1String(CustomEmojis::tableName))) {
        mergeDuplicateEmojiPacks(session);
        createEmojiPackSourceIndex(session);
        createEmojiShortcodeIndex(session);
    }
    if (from < 14)
        SessionDao::createTables(session);
    if (from < 15 && tableExists(session, QLatin1String(CustomEmojis::tableName)))
        addColumnIfMissing<CustomEmojis>(session, CustomEmojis::telegramCustomEmojiId);
    if (from < 16)
        removeLocalEchoRows(session);
    ensureSchema(session);
}

void useTemporaryDirectoryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString temporary = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        if (!temporary.isEmpty())
            sqlite3_temp_directory = sqlite3_mprintf("%s", QDir::toNativeSeparators(temporary).toUtf8().constData());
    });
}

} // namespace

OstrelDatabase::OstrelDatabase(sql::SqlDatabase::Locator locate) : m_connection(std::move(locate), migration()) {}

OstrelDatabase::OstrelDatabase(const QString &path) : OstrelDatabase([path] { return path; }) {}

sql::Migration OstrelDatabase::migration()
{
    return {kSchemaVersion, createSchema, upgradeSchema};
}

sql::SqlDatabase::Locator appDatabaseLocator()
{
    useTemporaryDirectoryOnce();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return [documents] {
        // A fresh home may have no documents folder yet.
        if (documents.isEmpty() || !QDir().mkpath(documents))
            throw sql::SqlError(QStringLiteral("Unable to get application documents directory"));
        return QDir(documents).filePath(QStringLiteral("ostrel_app.sqlite"));
    };
}

} // namespace ostrel
