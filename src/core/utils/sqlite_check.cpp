/*
 * Opens a throwaway in-memory database and turns a failed open into an exception carrying SQLite's
 * own message.
 */
#include "core/utils/sqlite_check.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace ostrel {

void proveSqliteLoads()
{
    sqlite3 *database = nullptr;
    const int status = sqlite3_open(":memory:", &database);
    // Read before the close, which frees the handle the message belongs to.
    const std::string message = database ? sqlite3_errmsg(database) : sqlite3_errstr(status);
    sqlite3_close(database);
    if (status != SQLITE_OK)
        throw std::runtime_error("SQLite failed to open an in-memory database: " + message);
}

} // namespace ostrel
