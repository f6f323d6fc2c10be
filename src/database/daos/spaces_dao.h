#pragma once

#include "database/sql/watch.h"
#include "database/tables/spaces_table.h"

namespace ostrel {

// Queries over "spaces".
class SpacesDao
{
public:
    explicit SpacesDao(sql::SqlDatabase &database) : m_database(database) {}

    // Every row by sort_order ascending (ties in no defined order).
    QCoro::Task<std::vector<Space>> getAllSpaces();
    std::unique_ptr<sql::Watch<std::vector<Space>>> watchAllSpaces();

    // A plain insert; returns the new id. Name and filter type are required.
    QCoro::Task<qint64> insertSpace(SpacesCompanion space);

    // Replaces the row with the companion's id as a whole: absent columns
    // take their default where they have one, else keep theirs. Fails
    // without writing when the id, name or filter type is absent. Returns
    // whether a row changed.
    QCoro::Task<bool> updateSpace(SpacesCompanion space);

    // Returns the number of rows deleted.
    QCoro::Task<qint64> deleteSpace(qint64 id);

    // The highest sort_order; -1 when the table is empty.
    QCoro::Task<qint64> getMaxSortOrder();

    QCoro::Task<qint64> getSpaceCount();

    // In one transaction, sort_order = i on the row whose id is ids[i]; other
    // rows keep theirs.
    QCoro::Task<> reorderSpaces(std::vector<qint64> ids);

private:
    sql::SqlDatabase &m_database;
};

} // namespace ostrel
