#pragma once

#include "core/providers/provider_container.h"
#include "core/router/app_router.h"

namespace ostrel {

// The redirect of the program's router: signed-out users go to "/login",
// signed-in users leave the sign-in pages unless they are adding an account.
std::optional<QString> signInRedirect(const QUrl &location, bool signedIn);

// The one router, starting at "/rooms"; the redirect reads the signed-in
// test through the container at each navigation.
std::shared_ptr<AppRouter> createRouter(ProviderContainer &container);

inline const Provider<AppRouter> routerProvider{"routerProvider", [](Ref &ref) { return createRouter(ref.container()); }};

} // namespace ostrel
