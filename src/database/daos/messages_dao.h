#pragma once

#include "database/sql/sql_database.h"
#include "database/tables/cached_messages_table.h"

namespace ostrel {

// One hit of the local full-text index.
struct MessageSearchRow
{
    QString eventId;
    QString roomId;
    QString senderDisplayName;
    QString body;
    // The send time from the event's cache row; none when it has none.
    std::optional<QDateTime> originServerTs;
};

// One message for the full-text index.
struct MessageIndexEntry
{
    QString eventId;
    QString roomId;
    QString accountUserId;
    QString senderDisplayName;
    QString body;
    // The send time in milliseconds where the sender knows it: it orders the
    // messages of one second among themselves.
    std::optional<qint64> sentAtMs = std::nullopt;
};

// What one pass over a list of events changes in the cache and the index.
struct MessageIndexBatch
{
    // An edit of an already indexed message: its new text.
    struct Edit
    {
        QString targetId;
        QString senderUserId;
        QString body;
        std::optional<QString> formattedBody;
    };

    std::vector<CachedMessagesCompanion> messages;
    std::vector<MessageIndexEntry> entries;
    std::vector<Edit> edits;
    QStringList redactedIds;

    bool isEmpty() const { return messages.empty() && edits.empty() && redactedIds.isEmpty(); }
};

// Turns a user's search text into an FTS5 match expression over the "body"
// column: every whitespace-separated piece, stripped of FTS5 syntax
// characters (" * ( ) { } [ ] - + ^ ~ : !), becomes a quoted prefix term, and
// all must match. Empty when no piece is left. The result only ever reaches
// SQLite as a bound parameter.
QString sanitizeFtsQuery(const QString &text);

// The index keeps its rows in send-time order: a row's rowid is the send time
// of its message (whole seconds, clamped to what the key holds) shifted left
// by kIndexKeyShift, plus the row's place among those of the same second:
// by its millisecond where the row's entry has one, else after the second's
// start.
// Reading the index backwards by rowid is therefore newest first, and a page
// of hits stops after its last row, however common the word.
constexpr int kIndexKeyShift = 20;
qint64 indexKeyBase(qint64 sentAtSeconds);

// The one-word term that the index holds for the room of every row (the hex
// of the room id), so that a room's hits are found by the index itself.
QString indexRoomToken(const QString &roomId);

// The settings key that marks the search backfill of an account as done.
QString searchBackfillFlagKey(const QString &userId);

// The message cache ("cached_messages") and its full-text index
// ("message_search_index"). One-shot statements only; nothing is watched.
class MessagesDao
{
public:
    explicit MessagesDao(sql::SqlDatabase &database) : m_database(database) {}

    // Full-text hits of the sanitised query, restricted to the room and the
    // account when given, one per event, newest send time first (hits without
    // a cache row last), at most `limit`. The index is read newest first and
    // stops at the page's end, so a very common word answers as fast as a
    // rare one. A query that sanitises to nothing yields no rows without
    // touching the database.
    QCoro::Task<std::vector<MessageSearchRow>> searchMessages(QString query, std::optional<QString> roomId = std::nullopt,
                                                              std::optional<QString> accountUserId = std::nullopt, int limit = 50);

    // In one transaction, insert-or-replace of each message's cache row.
    QCoro::Task<> upsertMessages(std::vector<CachedMessagesCompanion> messages);

    // In one transaction, for each entry in order: deletes the event's index
    // row, then inserts the new one. Each row is found again by the rowid it
    // was stored under ("message_search_rowids"), never by a scan.
    QCoro::Task<> indexMessages(std::vector<MessageIndexEntry> entries);

    // The whole batch in one transaction: its messages cached and indexed,
    // then its edits applied (each only to a message cached as sent by the
    // edit's sender), then its redacted events removed from cache and index.
    // A failure keeps none of it, so no message is cached but not indexed.
    QCoro::Task<> writeBatch(MessageIndexBatch batch);

    QCoro::Task<qint64> getIndexedCount();

    // The room's first cached event at or after `date`, else its last before
    // it, else nothing. Any account's rows count.
    QCoro::Task<std::optional<QString>> findEventNearDate(QDateTime date, QString roomId);

    // The earliest send time among the room's cached messages.
    QCoro::Task<std::optional<QDateTime>> getOldestMessageDate(QString roomId);

    // In one transaction, removes the account's index rows with their rowid
    // map entries, and the mark that its backfill is done, so that a later
    // sign-in indexes its history again. An event indexed for two accounts is
    // held under the one that wrote it last, and goes with it.
    QCoro::Task<> purgeAccountIndex(QString accountUserId);

private:
    sql::SqlDatabase &m_database;
};

} // namespace ostrel
