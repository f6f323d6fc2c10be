#include "database/daos/messages_dao.h"

#include "core/utils/logger.h"
#include "database/tables/app_settings_table.h"

#include <algorithm>

namespace ostrel {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("MessagesDao"));
    return logger;
}

constexpr qint64 kIndexKeySpan = qint64(1) << kIndexKeyShift;
// A second's keys in 1024 parts, one for each millisecond.
constexpr int kMillisecondShift = 10;
// Send times beyond this (a server may claim any) share its key range.
constexpr qint64 kLatestKeySecond = (qint64(1) << 42) - 1;

bool isFtsSyntax(QChar c)
{
    static const QString syntax = QStringLiteral("\"*(){}[]-+^~:!");
    return syntax.contains(c);
}

// ECMAScript's \s: ASCII white space, the Unicode space separators, the line
// and paragraph separators and the byte-order mark.
bool isSpace(QChar c)
{
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x2028: case 0x2029: case 0xFEFF:
        return true;
    default:
        return c.category() == QChar::Separator_Space;
    }
}

std::vector<MessageSearchRow> toSearchRows(const sql::SqlRows &rows)
{
    std::vector<MessageSearchRow> hits;
    hits.reserve(rows.size());
    for (const auto &row : rows)
        hits.push_back({row.read<QString>(u"event_id"), row.read<QString>(u"room_id"), row.read<QString>(u"sender_display_name"),
                        row.read<QString>(u"body"), row.read<std::optional<QDateTime>>(u"origin_server_ts")});
    return hits;
}

std::optional<QString> firstEventId(sql::SqlSession &session, const QString &sql, const sql::SqlArgs &args)
{
    const auto rows = session.select(sql, args);
    return rows.empty() ? std::nullopt : std::optional(rows.front().read<QString>(u"event_id"));
}

std::optional<qint64> indexRowOf(sql::SqlSession &session, const QString &eventId)
{
    const auto rows = session.select(QStringLiteral("SELECT fts_rowid FROM message_search_rowids WHERE event_id = ?"), {eventId});
    return rows.empty() ? std::nullopt : std::optional(rows.front().read<qint64>(u"fts_rowid"));
}

// Removes the event's index row by the rowid it was stored under: the same
// cost at any size of the index.
void removeIndexRow(sql::SqlSession &session, const QString &eventId)
{
    const auto rowid = indexRowOf(session, eventId);
    if (!rowid)
        return;
    session.execute(QStringLiteral("DELETE FROM message_search_index WHERE rowid = ?"), {*rowid});
    session.execute(QStringLiteral("DELETE FROM message_search_rowids WHERE event_id = ?"), {eventId});
}

std::optional<qint64> sentAtOf(sql::SqlSession &session, const QString &eventId)
{
    const auto rows = session.select(QStringLiteral("SELECT origin_server_ts FROM cached_messages WHERE event_id = ?"), {eventId});
    return rows.empty() ? std::nullopt : std::optional(rows.front().read<qint64>(u"origin_server_ts"));
}

// The next free rowid of the entry's send time: within its millisecond's
// part of its second where the entry knows it, so that the messages of one
// second keep their order however they were indexed; else within its send
// second (a message without a cache row counts as sent at 0, so it sorts
// last). When that part is full, SQLite picks the rowid: after every other
// row, and still unique.
sql::SqlValue indexKeyFor(sql::SqlSession &session, const MessageIndexEntry &entry)
{
    qint64 base = indexKeyBase(entry.sentAtMs ? *entry.sentAtMs / 1000 : sentAtOf(session, entry.eventId).value_or(0));
    qint64 span = kIndexKeySpan;
    if (entry.sentAtMs && *entry.sentAtMs >= 0 && *entry.sentAtMs / 1000 <= kLatestKeySecond) {
        span = kIndexKeySpan >> kMillisecondShift;
        base += (*entry.sentAtMs % 1000) * span;
    }
    const auto rows = session.select(QStringLiteral("SELECT max(rowid) AS top FROM message_search_index WHERE rowid >= ? AND rowid < ?"),
                                     {base, base + span});
    const auto top = rows.front().read<std::optional<qint64>>(u"top");
    const qint64 next = top ? *top + 1 : base;
    return next < base + span ? sql::SqlValue(next) : sql::SqlValue();
}

void cacheMessages(sql::SqlSession &session, const std::vector<CachedMessagesCompanion> &messages)
{
    for (const auto &message : messages)
        session.insert<CachedMessages>(message, sql::SqlSession::InsertMode::OrReplace);
}

void indexEntries(sql::SqlSession &session, const std::vector<MessageIndexEntry> &entries)
{
    for (const auto &entry : entries) {
        removeIndexRow(session, entry.eventId);
        const auto inserted = session.execute(QStringLiteral("INSERT INTO message_search_index (rowid, event_id, room_id, account_user_id, "
                                                             "sender_display_name, body, room_token) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                                              {indexKeyFor(session, entry), entry.eventId, entry.roomId, entry.accountUserId,
                                               entry.senderDisplayName, entry.body, indexRoomToken(entry.roomId)});
        session.execute(QStringLiteral("INSERT INTO message_search_rowids (event_id, fts_rowid) VALUES (?, ?)"),
                        {entry.eventId, inserted.lastInsertRowId});
    }
}

void removeEvents(sql::SqlSession &session, const QStringList &eventIds)
{
    for (const auto &eventId : eventIds) {
        removeIndexRow(session, eventId);
        session.remove<CachedMessages>({CachedMessages::eventId.eq(eventId)});
    }
}

// Only a message's sender may edit it.
void applyEdit(sql::SqlSession &session, const MessageIndexBatch::Edit &edit)
{
    const auto updated = session.execute(QStringLiteral("UPDATE cached_messages SET body = ?, formatted_body = ? "
                                                        "WHERE event_id = ? AND sender_user_id = ?"),
                                         {edit.body, sql::encode(edit.formattedBody), edit.targetId, edit.senderUserId});
    if (updated.changes == 0)
        return;
    if (const auto rowid = indexRowOf(session, edit.targetId))
        session.execute(QStringLiteral("UPDATE message_search_index SET body = ? WHERE rowid = ?"), {edit.body, *rowid});
}

} // namespace

qint64 indexKeyBase(qint64 sentAtSeconds)
{
    return std::clamp<qint64>(sentAtSeconds, 0, kLatestKeySecond) << kIndexKeyShift;
}

QString indexRoomToken(const QString &roomId)
{
    return QLatin1Char('r') + QString::fromLatin1(roomId.toUtf8().toHex());
}

QString searchBackfillFlagKey(const QString &userId)
{
    return QStringLiteral("search_backfill_v2_") + userId;
}

QString sanitizeFtsQuery(const QString &text)
{
    QStringList terms;
    QString piece;
    const auto endPiece = [&] {
        if (!piece.isEmpty())
            terms.append(QLatin1Char('"') + std::exchange(piece, {}) + QLatin1String("\"*"));
    };
    for (const QChar c : text) {
        if (isFtsSyntax(c))
            continue;
        if (isSpace(c))
            endPiece();
        // A control character (U+0000 among them) would reach FTS5 as part of
        // a term and fail the whole statement.
        else if (c.category() != QChar::Other_Control)
            piece.append(c);
    }
    endPiece();
    if (terms.isEmpty())
        return {};
    return QLatin1String("body : (") + terms.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::vector<MessageSearchRow>> MessagesDao::searchMessages(QString query, std::optional<QString> roomId,
                                                                       std::optional<QString> accountUserId, int limit)
{
    const QString expression = sanitizeFtsQuery(query);
    if (expression.isEmpty())
        co_return {};

    // The room is a term of the index: its hits are found by walking the
    // index, not by reading every match's row to compare its room.
    sql::SqlArgs args{roomId ? QStringLiteral("(%1) AND (room_token : \"%2\")").arg(expression, indexRoomToken(*roomId)) : expression};
    QString accountCondition;
    if (accountUserId) {
        accountCondition = QStringLiteral(" AND account_user_id = ?");
        args.push_back(*accountUserId);
    }
    args.push_back(qint64(limit));
    // Rowids follow send times, so FTS5 walks its matches backwards and stops
    // at the page's end: a word found in most messages costs no more than a
    // rare one, and the page is the newest matches.
    const QString sql = QStringLiteral("SELECT fts.event_id, fts.room_id, fts.account_user_id, fts.sender_display_name, fts.body, "
                                       "cm.origin_server_ts FROM (SELECT rowid AS fts_rowid, event_id, room_id, account_user_id, "
                                       "sender_display_name, body FROM message_search_index WHERE message_search_index MATCH ?")
                        + accountCondition
                        + QLatin1String(" ORDER BY rowid DESC LIMIT ?) fts LEFT JOIN cached_messages cm ON cm.event_id = fts.event_id "
                                        "ORDER BY fts.fts_rowid DESC");

    // The statement only: its first argument is what the user searched for,
    // which may be decrypted text and never reaches the log.
    log().finest(QLatin1String("FTS query: ") + sql);
    // No temporary in the co_await expression: GCC 12 may destroy it twice.
    auto search = m_database.run([sql, args](sql::SqlSession &session) { return toSearchRows(session.select(sql, args)); });
    auto hits = co_await std::move(search);
    log().finest(QStringLiteral("FTS query returned %1 rows").arg(hits.size()));
    co_return hits;
}

QCoro::Task<> MessagesDao::upsertMessages(std::vector<CachedMessagesCompanion> messages)
{
    return m_database.transaction([messages = std::move(messages)](sql::SqlSession &session) { cacheMessages(session, messages); });
}

QCoro::Task<> MessagesDao::indexMessages(std::vector<MessageIndexEntry> entries)
{
    return m_database.transaction([entries = std::move(entries)](sql::SqlSession &session) { indexEntries(session, entries); });
}

QCoro::Task<> MessagesDao::writeBatch(MessageIndexBatch batch)
{
    return m_database.transaction([batch = std::move(batch)](sql::SqlSession &session) {
        cacheMessages(session, batch.messages);
        indexEntries(session, batch.entries);
        for (const auto &edit : batch.edits)
            applyEdit(session, edit);
        removeEvents(session, batch.redactedIds);
    });
}

QCoro::Task<qint64> MessagesDao::getIndexedCount()
{
    return m_database.run([](sql::SqlSession &session) {
        return session.select(QStringLiteral("SELECT count(*) AS cnt FROM message_search_index")).front().read<qint64>(u"cnt");
    });
}

QCoro::Task<std::optional<QString>> MessagesDao::findEventNearDate(QDateTime date, QString roomId)
{
    return m_database.run([args = sql::SqlArgs{roomId, sql::encode(date)}](sql::SqlSession &session) {
        if (auto after = firstEventId(session,
                                      QStringLiteral("SELECT event_id FROM cached_messages WHERE room_id = ? AND origin_server_ts >= ? "
                                                     "ORDER BY origin_server_ts ASC LIMIT 1"),
                                      args))
            return after;
        return firstEventId(session,
                            QStringLiteral("SELECT event_id FROM cached_messages WHERE room_id = ? AND origin_server_ts < ? "
                                           "ORDER BY origin_server_ts DESC LIMIT 1"),
                            args);
    });
}

QCoro::Task<std::optional<QDateTime>> MessagesDao::getOldestMessageDate(QString roomId)
{
    return m_database.run([roomId = std::move(roomId)](sql::SqlSession &session) {
        return session.select(QStringLiteral("SELECT MIN(origin_server_ts) AS oldest FROM cached_messages WHERE room_id = ?"), {roomId})
            .front()
            .read<std::optional<QDateTime>>(u"oldest");
    });
}

QCoro::Task<> MessagesDao::purgeAccountIndex(QString accountUserId)
{
    return m_database.transaction([accountUserId = std::move(accountUserId)](sql::SqlSession &session) {
        session.execute(QStringLiteral("DELETE FROM message_search_rowids WHERE event_id IN "
                                       "(SELECT event_id FROM message_search_index WHERE account_user_id = ?)"),
                        {accountUserId});
        session.execute(QStringLiteral("DELETE FROM message_search_index WHERE account_user_id = ?"), {accountUserId});
        session.remove<AppSettings>({AppSettings::key.eq(searchBackfillFlagKey(accountUserId))});
    });
}

} // namespace ostrel
