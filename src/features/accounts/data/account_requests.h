#pragma once

#include "matrix/client/matrix_client.h"

#include <QCoro/QCoroTask>

namespace ostrel {

// Account requests the Matrix client does not make itself, sent with its
// homeserver and access token.

// POST /account/deactivate with erasure. When the server asks for
// interactive authentication (401), answers once with the password (and the
// session of the challenge, when it named one). Throws ServerRefusal with the
// server's "error" text, or "Deactivation failed (" status ")", unless the
// final answer is 200.
QCoro::Task<> deactivateAccount(QUrl homeserver, QString accessToken, QString userId, QString password);

// PUT /profile/{own user id}/{field} with {field: value}: "displayname" or
// "avatar_url".
QCoro::Task<> setOwnProfileField(std::shared_ptr<matrix::MatrixClient> client, QString field, QString value);

} // namespace ostrel
