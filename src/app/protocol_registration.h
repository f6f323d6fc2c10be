#pragma once

#include "core/providers/provider_container.h"

namespace ostrel {

// Plugs the protocols besides Matrix (Telegram) into the features that reach
// them through interfaces of their own: the room list and the account flows.
// Registers each once per container.
void registerProtocols(ProviderContainer &container);

} // namespace ostrel
