#pragma once

#include "core/providers/provider_container.h"
#include "database/database.h"

namespace ostrel {

// The program's one local database, over "ostrel_app.sqlite" in the documents
// directory; closed when the container disposes it. Reading it opens
// nothing: the first statement does.
inline const Provider<OstrelDatabase> ostrelDatabaseProvider{"ostrelDatabaseProvider", [](Ref &ref) {
    auto database = makeValue<OstrelDatabase>(appDatabaseLocator());
    ref.onDispose([database = database.get()] { database->close(); });
    return database;
}};

} // namespace ostrel
