/*
 * Keeps each account's messages, unsent messages, contacts and sync position in four tables, every
 * row marked with its account_user_id so that accounts share the tables without mixing. The tables
 * have to exist before anything else here runs. A load gathers one account's rows into a single
 * state, a save applies a set of changes to them, and a purge empties them. Saves and purges are
 * transactions, so a failure leaves the rows as they were.
 */
#include "database/daos/session_dao.h"

namespace ostrel {

void SessionDao::createTables(sql::SqlSession &session)
{
    // The key holds the conversation as well as the hash, so one hash may occur under two contacts
    // but once within each. The table keeps SQLite's implicit rowid, which load() needs to order
    // messages of equal time.
    session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS session_messages (account_user_id TEXT NOT NULL, "
                                   "contact_session_id TEXT NOT NULL, hash TEXT NOT NULL, source TEXT NOT NULL, body TEXT NOT NULL, "
                                   "sent_at_ms INTEGER NOT NULL, is_outgoing INTEGER NOT NULL CHECK (is_outgoing IN (0, 1)), "
                                   "display_name TEXT NULL, envelope_digest TEXT NOT NULL, "
                                   "PRIMARY KEY (account_user_id, contact_session_id, hash))"));
    // The contact is not in this key: an unsent_id has to be unique across all of an account's
    // conversations, or one entry replaces another.
    session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS session_unsent_messages (account_user_id TEXT NOT NULL, "
                                   "unsent_id TEXT NOT NULL, contact_session_id TEXT NOT NULL, body TEXT NOT NULL, "
                                   "written_at_ms INTEGER NOT NULL, PRIMARY KEY (account_user_id, unsent_id))"));
    session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS session_contacts (account_user_id TEXT NOT NULL, "
                                   "contact_session_id TEXT NOT NULL, display_name TEXT NULL, unread_count INTEGER NOT NULL DEFAULT 0, "
                                   "PRIMARY KEY (account_user_id, contact_session_id))"));
    // The account alone is the key, so there is one position per account and saving a new one
    // overwrites it.
    session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS session_sync_state (account_user_id TEXT NOT NULL PRIMARY KEY, "
                                   "last_hash TEXT NOT NULL)"));
}

QCoro::Task<SessionStoredState> SessionDao::load(QString accountUserId)
{
    return m_database.run([accountUserId = std::move(accountUserId)](sql::SqlSession &session) {
        SessionStoredState state;
        const sql::SqlRows sync
            = session.select(QStringLiteral("SELECT last_hash FROM session_sync_state WHERE account_user_id = ?"), {accountUserId});
        // An account that has no position yet keeps the lastHash that a fresh SessionStoredState
        // starts with.
        if (!sync.empty())
            state.lastHash = sync.front().read<QString>(u"last_hash");
        for (const sql::SqlRow &row : session.select(QStringLiteral("SELECT contact_session_id, display_name, unread_count "
                                                                    "FROM session_contacts WHERE account_user_id = ?"),
                                                     {accountUserId}))
            state.contacts.push_back({row.read<QString>(u"contact_session_id"), row.read<std::optional<QString>>(u"display_name"),
                                      int(row.read<qint64>(u"unread_count"))});
        // Rowid breaks ties in insertion order: messages stored with times 1000, 1000 and 900 load
        // as third, first, second.
        for (const sql::SqlRow &row : session.select(QStringLiteral("SELECT * FROM session_messages WHERE account_user_id = ? "
                                                                    "ORDER BY sent_at_ms, rowid"),
                                                     {accountUserId}))
            state.messages.push_back({row.read<QString>(u"contact_session_id"), row.read<QString>(u"hash"), row.read<QString>(u"source"),
                                      row.read<QString>(u"body"), row.read<qint64>(u"sent_at_ms"), row.read<bool>(u"is_outgoing"),
                                      row.read<std::optional<QString>>(u"display_name"), row.read<QString>(u"envelope_digest")});
        // Replacing an unsent message gives it a new rowid, so it then loads after others with the
        // same written_at_ms.
        for (const sql::SqlRow &row : session.select(QStringLiteral("SELECT * FROM session_unsent_messages WHERE account_user_id = ? "
                                                                    "ORDER BY written_at_ms, rowid"),
                                                     {accountUserId}))
            state.unsent.push_back({row.read<QString>(u"contact_session_id"), row.read<QString>(u"unsent_id"), row.read<QString>(u"body"),
                                    row.read<qint64>(u"written_at_ms")});
        return state;
    });
}

// The new position commits together with the messages saved beside it, so a failure can't leave
// last_hash ahead of messages that were never stored.
QCoro::Task<> SessionDao::save(QString accountUserId, SessionStoredChanges changes)
{
    return m_database.transaction([accountUserId = std::move(accountUserId), changes = std::move(changes)](sql::SqlSession &session) {
        // The first stored copy wins: a message whose account, contact and hash are already
        // present is skipped, even if its other fields differ. OR IGNORE also passes silently over
        // a row that breaks a NOT NULL or CHECK rule, so such a message raises no error.
        for (const SessionStoredMessage &message : changes.messages)
            session.execute(QStringLiteral("INSERT OR IGNORE INTO session_messages (account_user_id, contact_session_id, hash, source, "
                                           "body, sent_at_ms, is_outgoing, display_name, envelope_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                            {accountUserId, message.contactSessionId, message.hash, message.source, message.body, message.sentAtMs,
                             qint64(message.isOutgoing ? 1 : 0),
                             message.displayName ? sql::SqlValue(*message.displayName) : sql::SqlValue(), message.envelopeDigest});
        // The whole row is replaced, so callers pass complete values: a stored unread_count of 3
        // saved with 1 becomes 1, not 4, and a contact without a display name clears the stored
        // one.
        for (const SessionStoredContact &contact : changes.contacts)
            session.execute(QStringLiteral("INSERT OR REPLACE INTO session_contacts (account_user_id, contact_session_id, display_name, "
                                           "unread_count) VALUES (?, ?, ?, ?)"),
                            {accountUserId, contact.contactSessionId,
                             contact.displayName ? sql::SqlValue(*contact.displayName) : sql::SqlValue(), qint64(contact.unreadCount)});
        for (const SessionStoredUnsent &unsent : changes.unsent)
            session.execute(QStringLiteral("INSERT OR REPLACE INTO session_unsent_messages (account_user_id, unsent_id, contact_session_id, "
                                           "body, written_at_ms) VALUES (?, ?, ?, ?, ?)"),
                            {accountUserId, unsent.unsentId, unsent.contactSessionId, unsent.body, unsent.writtenAtMs});
        // Deletions follow the inserts, so an id in both lists ends up deleted. An id without a
        // row changes nothing.
        for (const QString &unsentId : changes.unsentGone)
            session.execute(QStringLiteral("DELETE FROM session_unsent_messages WHERE account_user_id = ? AND unsent_id = ?"),
                            {accountUserId, unsentId});
        // Without a new hash the stored position stays as it is.
        if (changes.lastHash)
            session.execute(QStringLiteral("INSERT OR REPLACE INTO session_sync_state (account_user_id, last_hash) VALUES (?, ?)"),
                            {accountUserId, *changes.lastHash});
    });
}

QCoro::Task<> SessionDao::purge(QString accountUserId)
{
    return m_database.transaction([accountUserId = std::move(accountUserId)](sql::SqlSession &session) {
        // SQLite can't bind a table name as a parameter, so the names come from this fixed list
        // while the account id is bound. A table added to createTables() has to be added here too,
        // or its rows outlive the purge.
        for (const char *table : {"session_messages", "session_unsent_messages", "session_contacts", "session_sync_state"})
            session.execute(QStringLiteral("DELETE FROM %1 WHERE account_user_id = ?").arg(QLatin1String(table)), {accountUserId});
    });
}

} // namespace ostrel
