/*
 * Reads and writes the list of spaces through jobs on the database worker. The one-off read and
 * the watch run the same allSpaces query, so their order agrees, and reorderSpaces rewrites the
 * column that both sort by.
 */
#include "database/daos/spaces_dao.h"

namespace ostrel {

namespace {

std::vector<Space> allSpaces(sql::SqlSession &session)
{
    return session.selectRows<Spaces>({.orderBy = Spaces::sortOrder.asc()});
}

} // namespace

QCoro::Task<std::vector<Space>> SpacesDao::getAllSpaces()
{
    return m_database.run(allSpaces);
}

std::unique_ptr<sql::Watch<std::vector<Space>>> SpacesDao::watchAllSpaces()
{
    return sql::watch<std::vector<Space>>(m_database, {Spaces::tableName}, allSpaces);
}

QCoro::Task<qint64> SpacesDao::insertSpace(SpacesCompanion space)
{
    return m_database.run([space = std::move(space)](sql::SqlSession &session) { return session.insert<Spaces>(space); });
}

QCoro::Task<bool> SpacesDao::updateSpace(SpacesCompanion space)
{
    return m_database.run([space = std::move(space)](sql::SqlSession &session) { return session.replace<Spaces>(space); });
}

QCoro::Task<qint64> SpacesDao::deleteSpace(qint64 id)
{
    return m_database.run([id](sql::SqlSession &session) { return session.remove<Spaces>({Spaces::id.eq(id)}); });
}

QCoro::Task<qint64> SpacesDao::getMaxSortOrder()
{
    // The maximum over no rows has no value; -1 makes one past the result 0, the first position
    // reorderSpaces gives.
    return m_database.run([](sql::SqlSession &session) { return session.max<Spaces>(Spaces::sortOrder).value_or(-1); });
}

QCoro::Task<qint64> SpacesDao::getSpaceCount()
{
    return m_database.run([](sql::SqlSession &session) { return session.count<Spaces>(); });
}

QCoro::Task<> SpacesDao::reorderSpaces(std::vector<qint64> ids)
{
    return m_database.transaction([ids = std::move(ids)](sql::SqlSession &session) {
        // For ids {7, 3}, space 7 gets 0 and space 3 gets 1; an id listed twice ends with its
        // later position.
        for (size_t position = 0; position < ids.size(); ++position)
            session.update<Spaces>({.sortOrder = qint64(position)}, {Spaces::id.eq(ids[position])});
    });
}

} // namespace ostrel
