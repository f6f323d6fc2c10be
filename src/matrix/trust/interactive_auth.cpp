#include "matrix/trust/interactive_auth.h"

#include <QJsonArray>

namespace ostrel::matrix::trust {

namespace {

const QString passwordStage = QStringLiteral("m.login.password");

bool offersPassword(const QJsonObject &challenge)
{
    for (const QJsonValue &flow : challenge.value(QStringLiteral("flows")).toArray()) {
        const QJsonArray stages = flow.toObject().value(QStringLiteral("stages")).toArray();
        if (stages.size() == 1 && stages.first().toString() == passwordStage)
            return true;
    }
    return false;
}

QJsonObject passwordAuth(const QString &userId, const QString &password, const QJsonObject &challenge)
{
    QJsonObject auth{{QStringLiteral("type"), passwordStage},
                     {QStringLiteral("identifier"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), userId}}},
                     {QStringLiteral("password"), password}};
    const QString session = challenge.value(QStringLiteral("session")).toString();
    if (!session.isEmpty())
        auth.insert(QStringLiteral("session"), session);
    return auth;
}

} // namespace

QCoro::Task<QJsonObject> postWithPassword(HttpTransport &transport, ApiPath path, QJsonObject body, QString userId,
                                          PasswordPrompt prompt)
{
    HttpRequest first = HttpRequest::post(path, body);
    const HttpResponse answer = co_await transport.send(std::move(first));
    if (answer.status >= 200 && answer.status < 300)
        co_return jsonAnswer(answer.body);
    if (answer.status != 401)
        throw httpErrorOf(answer);
    const QJsonObject challenge = jsonAnswer(answer.body);
    if (!offersPassword(challenge))
        throw MatrixError::protocol(QStringLiteral("the server asks for an authentication other than the password"));
    const std::optional<QString> password = co_await prompt();
    if (!password)
        throw MatrixError::cancelled();
    body.insert(QStringLiteral("auth"), passwordAuth(userId, *password, challenge));
    HttpRequest second = HttpRequest::post(path, body);
    co_return co_await transport.sendJson(std::move(second));
}

} // namespace ostrel::matrix::trust
