#pragma once

// A password login to the test homeserver, as the sign-in screens store it,
// for tests that start the program over accounts saved beforehand.

#include "features/accounts/account_test_support.h"
#include "matrix/homeserver_fixture.h"

namespace ostrel::testing {

inline AccountModel storedLogin(const matrix::test::TestUser &user)
{
    matrix::HttpTransport transport;
    transport.setHomeserver(matrix::test::testHomeserver());
    const QJsonObject body{{"type", "m.login.password"},
                           {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", user.localpart}}},
                           {"password", user.password}};
    matrix::HttpRequest request = matrix::HttpRequest::post(matrix::ApiPath::clientV3().lit(u"login"), body);
    request.authenticated = false;
    const QJsonObject answer = matrix::test::await(transport.sendJson(std::move(request)));
    return storedMatrixAccount(answer.value("user_id").toString(), matrix::test::testHomeserver().toString(),
                               answer.value("access_token").toString());
}

} // namespace ostrel::testing
