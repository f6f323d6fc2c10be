#pragma once

namespace ostrel {

// Makes libmpv usable for the process: the C numeric locale it requires, and
// one handle created and initialised to prove the library works. Calls after
// the first are no-ops. Throws std::runtime_error when libmpv fails.
void ensureMediaEngineInitialized();

} // namespace ostrel
