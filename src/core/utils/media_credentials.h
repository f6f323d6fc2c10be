#pragma once

#include "core/providers/provider_container.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// One signed-in account's access to its homeserver's media.
struct MediaCredential
{
    QUrl homeserver;
    QString accessToken;
};

// The homeservers and access tokens of the signed-in accounts, for fetching
// authenticated media. A token is handed out only for an address of the same
// origin (scheme, host and port) as its account's homeserver.
struct MediaCredentials
{
    QList<MediaCredential> accounts;

    std::optional<QString> accessTokenFor(const QUrl &url) const;
};

// Scheme, host and port (with the scheme's default port) are all equal.
bool isSameOrigin(const QUrl &a, const QUrl &b);

// Empty until the accounts layer provides the signed-in accounts; read on the
// GUI thread for every media fetch.
inline const Provider<MediaCredentials> mediaCredentialsProvider{"mediaCredentialsProvider",
                                                                 [](Ref &) { return makeValue<MediaCredentials>(); }};

} // namespace ostrel
