#pragma once

#include "features/accounts/domain/account_model.h"

namespace ostrel {

// The account shown while demo mode is on: "Demo User" at the demo
// homeserver, with a placeholder credential (OSTREL_DEMO_TOKEN, a setting of
// the build). It is never stored.
AccountModel demoAccount();

} // namespace ostrel
