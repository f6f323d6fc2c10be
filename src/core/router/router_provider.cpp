/*
 * Builds the router and keeps it in step with the sign-in state. The redirect judges a location
 * when the user navigates, while a listener on the container covers a sign-in that completes
 * without any navigation.
 */
#include "core/router/router_provider.h"

#include "features/accounts/presentation/providers/account_providers.h"

#include <QTimer>
#include <QUrlQuery>

namespace ostrel {

std::optional<QString> signInRedirect(const QUrl &location, bool signedIn)
{
    const QString path = location.path();
    // The prefix test makes the children of the login page, such as /login/telegram, count as
    // sign-in pages too.
    const bool signInPage = path.startsWith(QLatin1String("/login")) || path == QLatin1String("/register");
    const bool addingAccount = QUrlQuery(location).queryItemValue(QStringLiteral("addAccount")) == QLatin1String("true");
    if (!signedIn && !signInPage)
        return QStringLiteral("/login");
    if (signedIn && signInPage && !addingAccount)
        return QStringLiteral("/rooms");
    return std::nullopt;
}

std::shared_ptr<AppRouter> createRouter(ProviderContainer &container)
{
    // The container is captured by reference and must outlive the router.
    auto redirect = [&container](const QUrl &location) { return signInRedirect(location, *container.read(isLoggedInProvider)); };
    std::shared_ptr<AppRouter> router = makeValue<AppRouter>(appRouteTable(), redirect, QStringLiteral("/rooms"));
    // The start does not wait for the accounts of other networks: one that
    // comes up once the sign-in page shows takes the user to the rooms.
    QObject::connect(&container, &ProviderContainer::invalidated, router.get(),
                     [&container, router = router.get()](const ProviderBase *provider, const QString &) {
                         if (provider != &isLoggedInProvider)
                             return;
                         // Waits for the event loop, so the provider is not read from inside its
                         // own invalidation signal. Naming the router as context drops the call if
                         // the router is destroyed first.
                         QTimer::singleShot(0, router, [&container, router] {
                             if (router->location() == QLatin1String("/login") && *container.read(isLoggedInProvider))
                                 router->go(QStringLiteral("/rooms"));
                         });
                     });
    return router;
}

} // namespace ostrel
