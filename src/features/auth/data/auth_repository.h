#pragma once

#include "features/auth/domain/auth_state.h"
#include "matrix/login/auth_api.h"

#include <QCoro/QCoroTask>

namespace ostrel {

// What a homeserver offers for signing in.
class AuthRepository
{
public:
    virtual ~AuthRepository() = default;

    // Discovery, the supported versions and the login flows of the address,
    // asked through `transport` (whose owner may cancel them). Fails when the
    // server cannot be reached, offers none of the login types the program
    // accepts, or describes an identity provider malformed.
    virtual QCoro::Task<HomeserverInfo> checkHomeserver(QString url, matrix::HttpTransport &transport) = 0;
};

class AuthRepositoryImpl : public AuthRepository
{
public:
    QCoro::Task<HomeserverInfo> checkHomeserver(QString url, matrix::HttpTransport &transport) override;
};

// The login types the program signs in with.
QStringList acceptedLoginTypes();

// The homeserver information of the address from its login flows, in the
// server's order: "m.login.password" adds the password method, "m.login.sso"
// the single-sign-on method and its identity providers (the generic provider
// when it names none). Throws a parse error for an identity provider whose
// id, name, icon or brand is neither text nor absent.
HomeserverInfo homeserverInfoFrom(const QString &url, const QList<matrix::LoginFlow> &flows);

} // namespace ostrel
