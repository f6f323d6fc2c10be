#pragma once

namespace ostrel {

// Opens and closes an in-memory SQLite database on the calling thread, so that
// a broken SQLite library fails at start rather than on first use. Throws
// std::runtime_error on failure.
void proveSqliteLoads();

} // namespace ostrel
