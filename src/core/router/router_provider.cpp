#include "core/router/router_provider.h"

#include "features/accounts/presentation/providers/account_providers.h"

#include <QUrlQuery>

namespace ostrel {

std::optional<QString> signInRedirect(const QUrl &location, bool signedIn)
{
    const QString path = location.path();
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
    auto redirect = [&container](const QUrl &location) { return signInRedirect(location, *container.read(isLoggedInProvider)); };
    return makeValue<AppRouter>(appRouteTable(), redirect, QStringLiteral("/rooms"));
}

} // namespace ostrel
