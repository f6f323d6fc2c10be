/*
 * Each write here is one statement run as its own job, and both watches name saved_messages as the
 * table they depend on, so bookmarks changed through this class reach them without further calls.
 */
#include "database/daos/saved_messages_dao.h"

namespace ostrel {

namespace {

// The one-shot read and the watch share this test, so they can't disagree on what counts as
// bookmarked. The closure owns the id because it runs later, and repeatedly under a watch.
auto bookmarkedQuery(QString eventId)
{
    return [eventId = std::move(eventId)](sql::SqlSession &session) {
        return session.exists<SavedMessages>({SavedMessages::eventId.eq(eventId)});
    };
}

} // namespace

std::unique_ptr<sql::Watch<std::vector<SavedMessage>>> SavedMessagesDao::watchAll()
{
    return sql::watch<std::vector<SavedMessage>>(m_database, {SavedMessages::tableName}, [](sql::SqlSession &session) {
        return session.selectRows<SavedMessages>({.orderBy = SavedMessages::savedAt.desc()});
    });
}

QCoro::Task<qint64> SavedMessagesDao::addBookmark(SavedMessagesCompanion message)
{
    return m_database.run([message = std::move(message)](sql::SqlSession &session) {
        return session.insert<SavedMessages>(message, sql::SqlSession::InsertMode::OrReplace);
    });
}

// An event without a bookmark is no error: the count is then 0.
QCoro::Task<qint64> SavedMessagesDao::removeBookmark(QString eventId)
{
    return m_database.run([eventId = std::move(eventId)](sql::SqlSession &session) {
        return session.remove<SavedMessages>({SavedMessages::eventId.eq(eventId)});
    });
}

QCoro::Task<bool> SavedMessagesDao::isBookmarked(QString eventId)
{
    return m_database.run(bookmarkedQuery(std::move(eventId)));
}

std::unique_ptr<sql::Watch<bool>> SavedMessagesDao::watchIsBookmarked(QString eventId)
{
    return sql::watch<bool>(m_database, {SavedMessages::tableName}, bookmarkedQuery(std::move(eventId)));
}

} // namespace ostrel
