/*
 * Reruns a watch whenever a reported write shares at least one table with the set it reads.
 */
#include "database/sql/watch.h"

namespace ostrel::sql {

WatchBase::WatchBase(SqlDatabase &database, QSet<QString> tables) : m_database(database), m_tables(std::move(tables))
{
    connect(&database, &SqlDatabase::tablesUpdated, this, [this](const QSet<QString> &written) {
        if (m_tables.intersects(written))
            refresh();
    });
}

} // namespace ostrel::sql
