#pragma once

#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {

enum class LoginType { Password, Sso, Token, Unknown };

LoginType loginTypeFromName(const QString &name);

// One login flow of GET /login. `raw` keeps the whole flow object, so that
// callers can read members this layer does not model.
struct LoginFlow
{
    LoginType type = LoginType::Unknown;
    QString typeName;
    QJsonObject raw;
};

// What a homeserver check found: the base address to use (after discovery),
// the versions of the client-server API it speaks and its login flows.
struct HomeserverCheck
{
    QUrl homeserver;
    QStringList versions;
    QList<LoginFlow> loginFlows;
};

struct LoginResult
{
    QString userId;
    QString accessToken;
    QString deviceId;
    // The server's "well_known" homeserver address, when its answer has one.
    std::optional<QUrl> homeserver;
};

// Server discovery: the "m.homeserver" "base_url" of the address's
// "/.well-known/matrix/client" when it answers with one, else the address
// itself; an address without a scheme gets "https://". A trailing "/" is
// dropped. Never fails: an unreachable or malformed .well-known falls back.
QCoro::Task<QUrl> discoverHomeserver(HttpTransport &transport, QString address);

// GET /versions of the transport's homeserver; fails unless it lists at least
// one version.
QCoro::Task<QStringList> fetchVersions(HttpTransport &transport);

// GET /login of the transport's homeserver, flows in the server's order.
QCoro::Task<QList<LoginFlow>> fetchLoginFlows(HttpTransport &transport);
QList<LoginFlow> parseLoginFlows(const QJsonObject &answer);

// Discovery, /versions and /login in one. Fails when the server cannot be
// reached or offers none of `acceptedTypes` (login type names). Leaves the
// transport on the discovered homeserver.
QCoro::Task<HomeserverCheck> checkHomeserver(HttpTransport &transport, QString address, QStringList acceptedTypes);

// POST /login with "m.login.password"; `user` is a localpart or a full user id.
QCoro::Task<LoginResult> loginWithPassword(HttpTransport &transport, QString user, QString password,
                                           QString deviceDisplayName);
// POST /login with "m.login.token" (the token an SSO redirect brought back).
QCoro::Task<LoginResult> loginWithToken(HttpTransport &transport, QString token, QString deviceDisplayName);
// POST /logout: the server forgets the transport's access token.
QCoro::Task<void> logout(HttpTransport &transport);

// The address to open in a browser for single sign-on, optionally with one
// identity provider.
QUrl ssoRedirectUrl(const QUrl &homeserver, const QString &redirectUrl, const QString &identityProviderId = {});

} // namespace ostrel::matrix
