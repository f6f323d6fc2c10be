#pragma once

#include "database/daos/accounts_dao.h"
#include "database/daos/emoji_dao.h"
#include "database/daos/messages_dao.h"
#include "database/daos/saved_messages_dao.h"
#include "database/daos/session_dao.h"
#include "database/daos/settings_dao.h"
#include "database/daos/spaces_dao.h"

namespace ostrel {

// The program's own state in one SQLite file: the tables accounts,
// app_settings, cached_room_meta, cached_messages, spaces, emoji_packs,
// custom_emojis and saved_messages (created in that order), the FTS5 table
// message_search_index with its rowid map message_search_rowids, the Session
// tables session_messages, session_unsent_messages, session_contacts and
// session_sync_state, and one DAO per group of queries.
//
// The file is opened by the first statement, on the database's worker
// thread; the version step then creates a new file or upgrades an older one
// (see migration()) and stores kSchemaVersion in PRAGMA user_version. Use the
// object and its DAOs from the thread that created it.
class OstrelDatabase
{
public:
    static constexpr int kSchemaVersion = 16;

    // Over the file that `locate` names when the first statement runs; when
    // it throws, that statement fails with its error.
    explicit OstrelDatabase(sql::SqlDatabase::Locator locate);
    explicit OstrelDatabase(const QString &path);

    // The creation of a new file and the upgrade steps of older versions.
    static sql::Migration migration();

    sql::SqlDatabase &connection() { return m_connection; }

    AccountsDao &accountsDao() { return m_accountsDao; }
    SettingsDao &settingsDao() { return m_settingsDao; }
    SpacesDao &spacesDao() { return m_spacesDao; }
    MessagesDao &messagesDao() { return m_messagesDao; }
    EmojiDao &emojiDao() { return m_emojiDao; }
    SavedMessagesDao &savedMessagesDao() { return m_savedMessagesDao; }
    SessionDao &sessionDao() { return m_sessionDao; }

    // Runs the statements already issued, then closes the file; later
    // statements fail.
    void close() { m_connection.close(); }

private:
    sql::SqlDatabase m_connection;
    AccountsDao m_accountsDao{m_connection};
    SettingsDao m_settingsDao{m_connection};
    SpacesDao m_spacesDao{m_connection};
    MessagesDao m_messagesDao{m_connection};
    EmojiDao m_emojiDao{m_connection};
    SavedMessagesDao m_savedMessagesDao{m_connection};
    SessionDao m_sessionDao{m_connection};
};

// The path of "ostrel_app.sqlite" in the user's documents directory, as a
// locator: when there is no documents directory, every statement fails with
// "Unable to get application documents directory". The first call also makes
// the application's temporary directory SQLite's.
sql::SqlDatabase::Locator appDatabaseLocator();

} // namespace ostrel
