#pragma once

#include "database/sql/watch.h"
#include "database/tables/saved_messages_table.h"

namespace ostrel {

// Queries over "saved_messages": a message is saved, replaced or removed as
// a whole.
class SavedMessagesDao
{
public:
    explicit SavedMessagesDao(sql::SqlDatabase &database) : m_database(database) {}

    // Every row, newest saved_at first (ties in no defined order), watched.
    std::unique_ptr<sql::Watch<std::vector<SavedMessage>>> watchAll();

    // Insert-or-replace on the event id; saved_at restarts. Returns the row id.
    QCoro::Task<qint64> addBookmark(SavedMessagesCompanion message);

    // Returns the number of rows deleted.
    QCoro::Task<qint64> removeBookmark(QString eventId);

    QCoro::Task<bool> isBookmarked(QString eventId);
    // Re-emits after every write to saved_messages, whichever message it was.
    std::unique_ptr<sql::Watch<bool>> watchIsBookmarked(QString eventId);

private:
    sql::SqlDatabase &m_database;
};

} // namespace ostrel
