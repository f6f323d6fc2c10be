#pragma once

#include "core/providers/provider_container.h"
#include "features/session/data/session_client_manager.h"

namespace ostrel {

// The Session client manager, kept for the run, on the build's network;
// its clients are destroyed with it.
inline const Provider<session::SessionClientManager> sessionClientManagerProvider{
    "sessionClientManagerProvider", [](Ref &) {
        return std::make_shared<session::SessionClientManager>(session::SessionNetworkConfig::fromBuild());
    }};

} // namespace ostrel
