#pragma once

#include "database/sql/sql_database.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace ostrel {

// One Session message as kept on disk, in the conversation of one identity
// (the account) with one contact.
struct SessionStoredMessage
{
    QString contactSessionId;
    QString hash;
    QString source;
    QString body;
    qint64 sentAtMs = 0;
    bool isOutgoing = false;
    std::optional<QString> displayName;
    // Hex SHA-256 of the envelope, to know it again under another hash.
    QString envelopeDigest;

    bool operator==(const SessionStoredMessage &) const = default;
};

// An own message the network has not taken yet (the send failed, or the
// program ended during it), kept until it is sent or dropped.
struct SessionStoredUnsent
{
    QString contactSessionId;
    QString unsentId;
    QString body;
    qint64 writtenAtMs = 0;

    bool operator==(const SessionStoredUnsent &) const = default;
};

struct SessionStoredContact
{
    QString contactSessionId;
    std::optional<QString> displayName;
    int unreadCount = 0;

    bool operator==(const SessionStoredContact &) const = default;
};

// What one identity had when it last wrote: its conversations, oldest
// message first, its unsent messages, oldest first, and where its swarm was
// read up to.
struct SessionStoredState
{
    std::optional<QString> lastHash;
    std::vector<SessionStoredContact> contacts;
    std::vector<SessionStoredMessage> messages;
    std::vector<SessionStoredUnsent> unsent;
};

// What a poll, a send or a read changed for one identity, written at once:
// unsent messages that came, and the unsent ids of those sent or dropped.
struct SessionStoredChanges
{
    std::vector<SessionStoredMessage> messages;
    std::vector<SessionStoredContact> contacts;
    std::optional<QString> lastHash;
    std::vector<SessionStoredUnsent> unsent;
    QStringList unsentGone;
};

// The Session identities' conversations: "session_messages",
// "session_unsent_messages", "session_contacts" and "session_sync_state",
// keyed by the account's user id.
class SessionDao
{
public:
    explicit SessionDao(sql::SqlDatabase &database) : m_database(database) {}

    static void createTables(sql::SqlSession &session);

    QCoro::Task<SessionStoredState> load(QString accountUserId);
    // One transaction: messages already kept stay as they are.
    QCoro::Task<> save(QString accountUserId, SessionStoredChanges changes);
    // Everything of the identity.
    QCoro::Task<> purge(QString accountUserId);

private:
    sql::SqlDatabase &m_database;
};

} // namespace ostrel
