/*
 * Sends single account requests over an HttpTransport built for the call from a homeserver and an
 * access token. Deactivation may take two rounds, since the server can first ask for the password,
 * and a final refusal is thrown as ServerRefusal. The profile update is a single PUT.
 */
#include "features/accounts/data/account_requests.h"

#include "features/accounts/domain/server_refusal.h"
#include "matrix/transport/http_transport.h"

#include <QJsonDocument>

namespace ostrel {

namespace {

// The session is added only when the server sent one as a string; otherwise the key is left out
// and not sent as null.
QJsonObject passwordAuth(const QString &userId, const QString &password, const QJsonValue &session)
{
    QJsonObject auth{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                     {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                                {QStringLiteral("user"), userId}}},
                     {QStringLiteral("password"), password}};
    if (session.isString())
        auth.insert(QStringLiteral("session"), session);
    return auth;
}

QJsonObject jsonBodyOf(const matrix::HttpResponse &response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    // Valid JSON that is not an object, such as [1], is refused as well as broken or empty text.
    if (!document.isObject())
        throw matrix::MatrixError::parse(QStringLiteral("the answer is not a JSON object (%1)").arg(error.errorString()));
    return document.object();
}

QCoro::Task<matrix::HttpResponse> postDeactivate(matrix::HttpTransport &transport, QJsonObject body)
{
    matrix::HttpRequest request = matrix::HttpRequest::post(matrix::ApiPath::clientV3().lit(u"account/deactivate"), body);
    const matrix::HttpResponse response = co_await transport.send(std::move(request));
    co_return response;
}

} // namespace

QCoro::Task<> deactivateAccount(QUrl homeserver, QString accessToken, QString userId, QString password)
{
    homeserver.setPath(QString());
    matrix::HttpTransport transport;
    transport.setHomeserver(homeserver);
    transport.setAccessToken(accessToken);
    QJsonObject erase{{QStringLiteral("erase"), true}};
    matrix::HttpResponse response = co_await postDeactivate(transport, erase);
    // The first request carries no password. A 401 answer brings the session to continue, and the
    // same body is sent again with the auth block added. If that is answered with 401 too, there
    // is no third try and the check below throws.
    if (response.status == 401) {
        const QJsonValue session = jsonBodyOf(response).value(QLatin1String("session"));
        QJsonObject answer = erase;
        answer.insert(QStringLiteral("auth"), passwordAuth(userId, password, session));
        response = co_await postDeactivate(transport, std::move(answer));
    }
    // A 500 with the body {} gives "Deactivation failed (500)"; a body that is not a JSON object
    // throws the parse error from jsonBodyOf() instead.
    if (response.status != 200) {
        const QJsonValue error = jsonBodyOf(response).value(QLatin1String("error"));
        throw ServerRefusal(error.isString() ? error.toString() : QStringLiteral("Deactivation failed (%1)").arg(response.status));
    }
}

QCoro::Task<> setOwnProfileField(std::shared_ptr<matrix::MatrixClient> client, QString field, QString value)
{
    matrix::HttpTransport transport;
    transport.setHomeserver(client->homeserver());
    transport.setAccessToken(client->accessToken());
    // The field name serves twice, as the only key of the body and as the last part of the path,
    // so the two agree.
    const QJsonObject body{{field, value}};
    matrix::HttpRequest request = matrix::HttpRequest::put(matrix::ApiPath::clientV3().lit(u"profile").arg(client->userId()).arg(field), body);
    co_await transport.sendJson(std::move(request));
}

} // namespace ostrel
