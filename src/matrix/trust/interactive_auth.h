#pragma once

#include "matrix/errors/matrix_error.h"
#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace ostrel::matrix::trust {

inline const QString passwordStage = QStringLiteral("m.login.password");
inline const QString ssoStage = QStringLiteral("m.login.sso");

// What the server asks before it carries out a request under user-
// interactive authentication: its flows (each a list of stages) and the
// session of the exchange (may be empty). When it asks again after an
// answer, `refusal` says why it refused that one (a wrong password is
// M_FORBIDDEN).
struct AuthChallenge
{
    QList<QStringList> flows;
    QString session;
    std::optional<MatrixError> refusal;

    static AuthChallenge parse(const QJsonObject &answer);
    // Whether any flow has `stage` among its stages.
    bool offers(const QString &stage) const;
};

// Answers the server's challenges of one request: `ask` gives the "auth"
// object for a challenge (nothing when the user cancels); `ended`, when
// set, hears that the request ended after the user was asked, whatever its
// outcome.
struct AuthPrompt
{
    std::function<QCoro::Task<std::optional<QJsonObject>>(AuthChallenge)> ask;
    std::function<void()> ended;
};
// Asks the user for their account password; nothing when they cancel.
using PasswordPrompt = std::function<QCoro::Task<std::optional<QString>>()>;

// "m.login.password" for `userId`, with the challenge's session when it has one.
QJsonObject passwordAuth(const QString &userId, const QString &password, const QString &session);
// Only the session: the stage was completed elsewhere (single sign-on in
// the browser, through the homeserver's fallback page).
QJsonObject sessionAuth(const QString &session);

// An AuthPrompt that answers with the password `prompt` gives, once: it
// throws the server's refusal of that password, and a protocol MatrixError
// for a challenge without a password stage.
AuthPrompt passwordOnly(QString userId, PasswordPrompt prompt);

// Sends `body` with `method` to `path` under user-interactive
// authentication: as it is first; when the server asks for authentication,
// again with the "auth" object `prompt` gives, for as long as the server
// refuses an answer and asks anew (the prompt may ask the user once more).
// Throws a cancelled MatrixError when the user cancels and the server's
// HTTP error when it refuses without asking again.
QCoro::Task<QJsonObject> sendWithAuth(HttpTransport &transport, QByteArray method, ApiPath path, QJsonObject body,
                                      AuthPrompt prompt);
QCoro::Task<QJsonObject> postWithPassword(HttpTransport &transport, ApiPath path, QJsonObject body, QString userId,
                                          PasswordPrompt prompt);

} // namespace ostrel::matrix::trust
