#pragma once

#include "features/auth/domain/auth_state.h"

namespace ostrel {

// The demo sign-in: the credentials that switch demo mode on instead of
// logging in, settings of the build (OSTREL_DEMO_USERNAME and
// OSTREL_DEMO_PASSWORD), and the demo server, which is never contacted.
QString demoUsername();
QString demoPassword();
bool isDemoCredentials(const LoginCredentials &credentials);

// "demo", "https://demo" or any address naming the demo host (compared
// trimmed and in lower case).
bool isDemoAddress(const QString &address);

// "https://" + the demo host, titled "Ostrel Demo", password login only.
HomeserverInfo demoHomeserverInfo();

} // namespace ostrel
