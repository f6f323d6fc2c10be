#pragma once

#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace ostrel::matrix::trust {

// Asks the user for their account password; nothing when they cancel.
using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>()>;

// POSTs `body` to `path` under user-interactive authentication: sent as it
// is first; when the server asks for authentication, once more with the
// password `prompt` gives ("m.login.password"). Throws a protocol MatrixError
// when the server offers no password stage, a cancelled MatrixError when the
// user cancels, and the server's HTTP error when it refuses.
QCoro::Task<QJsonObject> postWithPassword(HttpTransport &transport, ApiPath path, QJsonObject body, QString userId,
                                          PasswordPrompt prompt);

} // namespace ostrel::matrix::trust
