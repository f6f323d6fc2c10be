/*
 * Recognises the demo credentials and the demo server's address, and describes that server without
 * any network request.
 */
#include "features/auth/domain/demo_sign_in.h"

#include "core/demo/demo_data.h"

#ifndef OSTREL_DEMO_USERNAME
// The build's own definition wins over this default; it must be a quoted literal, since
// QStringLiteral takes it as is.
#define OSTREL_DEMO_USERNAME "demo"
#endif
#ifndef OSTREL_DEMO_PASSWORD
#define OSTREL_DEMO_PASSWORD "explore"
#endif

namespace ostrel {

QString demoUsername()
{
    return QStringLiteral(OSTREL_DEMO_USERNAME);
}

QString demoPassword()
{
    return QStringLiteral(OSTREL_DEMO_PASSWORD);
}

bool isDemoCredentials(const LoginCredentials &credentials)
{
    // Exact and case-sensitive: with the default name, "Demo" is an ordinary login.
    return credentials.username == demoUsername() && credentials.password == demoPassword();
}

bool isDemoAddress(const QString &address)
{
    const QString normalized = address.trimmed().toLower();
    return normalized == QLatin1String("demo") || normalized == QLatin1String("https://demo")
        || normalized.contains(demoHomeserverHost().toLower());
}

HomeserverInfo demoHomeserverInfo()
{
    return HomeserverInfo{QStringLiteral("https://") + demoHomeserverHost(), QStringLiteral("Ostrel Demo"), {LoginMethod::Password}, {}};
}

} // namespace ostrel
