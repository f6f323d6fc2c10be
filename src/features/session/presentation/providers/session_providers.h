#pragma once

#include "core/providers/provider_container.h"
#include "database/database_provider.h"
#include "features/session/data/session_client_manager.h"

namespace ostrel {

// The Session client manager, kept for the run, on the build's network,
// its clients' conversations in the local database; its clients are
// destroyed with it.
inline const Provider<session::SessionClientManager> sessionClientManagerProvider{
    "sessionClientManagerProvider", [](Ref &ref) {
        return std::make_shared<session::SessionClientManager>(session::SessionNetworkConfig::fromBuild(),
                                                               ref.read(ostrelDatabaseProvider));
    }};

} // namespace ostrel
