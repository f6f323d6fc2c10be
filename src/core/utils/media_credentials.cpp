/*
 * Finds the token for an address by comparing origins with the accounts in list order; the first
 * match with a non-empty token wins.
 */
#include "core/utils/media_credentials.h"

namespace ostrel {
namespace {

int portOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // A port written out wins, so https without a port equals https with 443.
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    return !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOf(a) == portOf(b);
}

std::optional<QString> MediaCredentials::accessTokenFor(const QUrl &url) const
{
    for (const auto &account : accounts) {
        if (!account.accessToken.isEmpty() && isSameOrigin(url, account.homeserver))
            return account.accessToken;
    }
    return std::nullopt;
}

} // namespace ostrel
