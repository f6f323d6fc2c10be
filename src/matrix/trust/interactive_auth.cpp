/*
 * Carries a request through Matrix user-interactive authentication. The request goes out once as
 * it is; a 401 answer is parsed into a challenge, the prompt turns that into an "auth" object, and
 * the same body is sent again with it. This repeats until the answer is no longer a 401, a 401
 * names no flows, or the prompt cancels or throws. The server's session and its last refusal
 * travel inside the challenge, so no state outlives the request.
 */
#include "matrix/trust/interactive_auth.h"

#include "matrix/errors/matrix_error.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel::matrix::trust {

namespace {

HttpRequest requestOf(const QByteArray &method, const ApiPath &path, const QJsonObject &body)
{
    // post() builds the request around the JSON body, so for another method such as PUT only the
    // method has to be replaced.
    HttpRequest request = HttpRequest::post(path, body);
    request.method = method;
    return request;
}

QJsonObject resultOf(const HttpResponse &answer)
{
    // Success is 200 to 299 only: a 302 throws just as a 403 does.
    if (answer.status < 200 || answer.status >= 300)
        throw httpErrorOf(answer);
    return jsonAnswer(answer.body);
}

QCoro::Task<std::optional<QJsonObject>> askPassword(QString userId, PasswordPrompt prompt, AuthChallenge challenge)
{
    // A refusal is set only from the second challenge on, so throwing it here is what limits the
    // user to one password attempt. It comes before the stage check so that the caller sees the
    // server's own error.
    if (challenge.refusal)
        throw *challenge.refusal;
    if (!challenge.offers(passwordStage))
        throw MatrixError::protocol(QStringLiteral("the server asks for an authentication other than the password"));
    const std::optional<QString> password = co_await prompt();
    if (!password)
        co_return std::nullopt;
    co_return passwordAuth(userId, *password, challenge.session);
}

// The request repeated with each answer of the prompt until the server
// takes one, or refuses without asking again.
QCoro::Task<QJsonObject> answerChallenges(HttpTransport &transport, QByteArray method, ApiPath path, QJsonObject body,
                                          AuthPrompt prompt, AuthChallenge challenge)
{
    for (;;) {
        const std::optional<QJsonObject> auth = co_await prompt.ask(challenge);
        if (!auth)
            throw MatrixError::cancelled();
        // insert() replaces the "auth" of the round before, so a repeat carries only the newest
        // answer.
        body.insert(QStringLiteral("auth"), *auth);
        HttpRequest repeated = requestOf(method, path, body);
        const HttpResponse answer = co_await transport.send(std::move(repeated));
        if (answer.status != 401)
            co_return resultOf(answer);
        challenge = AuthChallenge::parse(jsonAnswer(answer.body));
        // A 401 without flows leaves nothing to answer; asking the prompt again would loop on a
        // final refusal.
        if (challenge.flows.isEmpty())
            throw httpErrorOf(answer);
        // Set after parse(), which never fills it, so that the next ask() can tell a retry from
        // the first question.
        challenge.refusal = httpErrorOf(answer);
    }
}

} // namespace

AuthChallenge AuthChallenge::parse(const QJsonObject &answer)
{
    AuthChallenge challenge;
    for (const QJsonValue &flow : answer.value(QStringLiteral("flows")).toArray()) {
        QStringList stages;
        for (const QJsonValue &stage : flow.toObject().value(QStringLiteral("stages")).toArray())
            stages.append(stage.toString());
        challenge.flows.append(stages);
    }
    challenge.session = answer.value(QStringLiteral("session")).toString();
    return challenge;
}

bool AuthChallenge::offers(const QString &stage) const
{
    // One flow with the stage is enough, even if that flow lists further stages.
    return std::any_of(flows.begin(), flows.end(), [&stage](const QStringList &stages) { return stages.contains(stage); });
}

QJsonObject passwordAuth(const QString &userId, const QString &password, const QString &session)
{
    QJsonObject auth{{QStringLiteral("type"), passwordStage},
                     {QStringLiteral("identifier"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), userId}}},
                     {QStringLiteral("password"), password}};
    if (!session.isEmpty())
        auth.insert(QStringLiteral("session"), session);
    return auth;
}

QJsonObject sessionAuth(const QString &session)
{
    return {{QStringLiteral("session"), session}};
}

AuthPrompt passwordOnly(QString userId, PasswordPrompt prompt)
{
    // The lambda is no coroutine itself: askPassword takes its parameters by value, so its frame
    // holds its own copies while it waits for the user. The empty second member means nobody is
    // told of the end.
    return {[userId, prompt](AuthChallenge challenge) { return askPassword(userId, prompt, std::move(challenge)); }, {}};
}

QCoro::Task<QJsonObject> sendWithAuth(HttpTransport &transport, QByteArray method, ApiPath path, QJsonObject body,
                                      AuthPrompt prompt)
{
    HttpRequest first = requestOf(method, path, body);
    const HttpResponse answer = co_await transport.send(std::move(first));
    if (answer.status != 401)
        co_return resultOf(answer);
    const AuthChallenge challenge = AuthChallenge::parse(jsonAnswer(answer.body));
    QJsonObject result;
    // The failure is held back so that ended() runs on success, cancellation and error alike, and
    // only then reaches the caller. A request that was answered without a 401 has returned above
    // and never calls ended().
    std::exception_ptr failure;
    try {
        result = co_await answerChallenges(transport, method, path, body, prompt, challenge);
    } catch (...) {
        failure = std::current_exception();
    }
    if (prompt.ended)
        prompt.ended();
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<QJsonObject> postWithPassword(HttpTransport &transport, ApiPath path, QJsonObject body, QString userId,
                                          PasswordPrompt prompt)
{
    AuthPrompt auth = passwordOnly(std::move(userId), std::move(prompt));
    co_return co_await sendWithAuth(transport, QByteArrayLiteral("POST"), std::move(path), std::move(body), auth);
}

} // namespace ostrel::matrix::trust
