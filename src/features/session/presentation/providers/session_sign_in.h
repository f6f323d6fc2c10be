#pragma once

#include "core/providers/provider_container.h"
#include "features/session/data/session_keypair.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// Signs a new or restored Session identity in: starts its polling client,
// stores the account (the recovery phrase in the secret store) as the
// active one, and only then registers the client and lets the signed-in test
// count it. When storing fails the client is ended and the failure reaches
// the caller, so that a retry starts afresh with no second poller.
QCoro::Task<> signInSessionIdentity(ProviderContainer &container, session::SessionKeypair identity,
                                    std::optional<QString> displayName);

} // namespace ostrel
