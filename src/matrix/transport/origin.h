#pragma once

#include <QUrl>

namespace ostrel::matrix {

// Scheme, host and port are all equal, an absent port counting as the
// scheme's default; hosts compare without regard to case. The access token
// goes only to an address of the same origin as its homeserver.
bool isSameOrigin(const QUrl &a, const QUrl &b);

// A valid "http" or "https" address with a host: the only kind that a
// homeserver may name as an address to use or to open.
bool isHttpAddress(const QUrl &url);

} // namespace ostrel::matrix
