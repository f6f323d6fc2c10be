/*
 * Finds the Matrix homeserver behind an address, checks that it is usable, and logs in to it or
 * out of it. checkHomeserver runs the steps in order: discovery, setting the transport's
 * homeserver, then the versions and the login flows, which are asked of that homeserver. Both
 * logins build a body and share postLogin, which turns the answer into a LoginResult. Failures
 * travel through the coroutines as MatrixError exceptions. The transport is taken by reference and
 * must outlive the returned tasks.
 */
#include "matrix/login/auth_api.h"

#include "matrix/errors/matrix_error.h"
#include "matrix/login/user_id.h"
#include "matrix/transport/origin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace ostrel::matrix {

Q_LOGGING_CATEGORY(lcAuth, "ostrel.matrix.auth")

namespace {

// Trimmed first, since a leading space would hide a scheme already there and a second one would be
// put before it.
QString withScheme(QString address)
{
    address = address.trimmed();
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
        address.prepend(QLatin1String("https://"));
    return address;
}

// Takes off one slash: the path "/" becomes empty and "/base//" becomes "/base/".
QUrl withoutTrailingSlash(QUrl url)
{
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
        url.setPath(path);
    }
    return url;
}

QString requiredText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString() || value.toString().isEmpty())
        throw MatrixError::parse(QStringLiteral("the login answer has no \"%1\"").arg(key));
    return value.toString();
}

// A "well_known" address that is not http(s) is ignored.
LoginResult parseLoginResult(const QJsonObject &answer)
{
    // The user id and access token are required, and an absent or empty one throws; a missing
    // device id merely stays empty.
    LoginResult result{requireUserId(requiredText(answer, QLatin1String("user_id"))),
                       requiredText(answer, QLatin1String("access_token")), answer.value(QLatin1String("device_id")).toString(),
                       std::nullopt};
    // Strict mode makes a malformed address an invalid QUrl, where the tolerant default would try
    // to repair it.
    const QUrl baseUrl(answer.value(QLatin1String("well_known")).toObject().value(QLatin1String("m.homeserver"))
                           .toObject().value(QLatin1String("base_url")).toString(), QUrl::StrictMode);
    if (isHttpAddress(baseUrl))
        result.homeserver = withoutTrailingSlash(baseUrl);
    return result;
}

QCoro::Task<LoginResult> postLogin(HttpTransport &transport, QJsonObject body)
{
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"login"), body);
    // Sent without authentication, as the access token only comes with the answer.
    request.authenticated = false;
    co_return parseLoginResult(co_await transport.sendJson(std::move(request)));
}

std::optional<QUrl> wellKnownBaseUrl(const HttpResponse &response)
{
    if (response.status != 200)
        return std::nullopt;
    // A body that is not JSON gives a null document, whose object() is empty, so it ends as a
    // missing "base_url" below.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonValue baseUrl = document.object().value(QLatin1String("m.homeserver")).toObject().value(QLatin1String("base_url"));
    if (!baseUrl.isString() || baseUrl.toString().isEmpty())
        return std::nullopt;
    const QUrl url(baseUrl.toString(), QUrl::StrictMode);
    if (!isHttpAddress(url))
        return std::nullopt;
    return withoutTrailingSlash(url);
}

} // namespace

LoginType loginTypeFromName(const QString &name)
{
    if (name == QLatin1String("m.login.password"))
        return LoginType::Password;
    if (name == QLatin1String("m.login.sso"))
        return LoginType::Sso;
    if (name == QLatin1String("m.login.token"))
        return LoginType::Token;
    return LoginType::Unknown;
}

QCoro::Task<QUrl> discoverHomeserver(HttpTransport &transport, QString address)
{
    const QUrl given = withoutTrailingSlash(QUrl(withScheme(address)));
    QUrl wellKnown = given;
    // setPath replaces the path given: "/base" becomes "/.well-known/matrix/client". This is done
    // on a copy, so the fallback still has the address as given.
    wellKnown.setPath(QStringLiteral("/.well-known/matrix/client"));
    wellKnown.setQuery(QString());
    try {
        if (const auto discovered = wellKnownBaseUrl(co_await transport.fetch(wellKnown, nullptr, maxJsonAnswerSize))) {
            qCInfo(lcAuth) << "Resolved homeserver via .well-known:" << discovered->toString();
            co_return *discovered;
        }
    } catch (const MatrixError &error) {
        // Cancellation is passed on; taken as a failed lookup, it would let checkHomeserver go on
        // with further requests.
        if (error.isCancelled())
            throw;
        qCDebug(lcAuth) << ".well-known resolution failed for" << given.toString() << ":" << error.message();
    }
    co_return given;
}

namespace {

MatrixError notAHomeserver(const QUrl &address)
{
    return MatrixError::protocol(QStringLiteral("This is not a Matrix homeserver: ") + address.toString());
}

} // namespace

// A web server that is no homeserver answers /versions with a page of its
// own: a 4xx status, or a body that is no JSON object, or one without
// versions. A homeserver in trouble (5xx) is left to say so itself.
QCoro::Task<QStringList> fetchVersions(HttpTransport &transport)
{
    HttpRequest request = HttpRequest::get(ApiPath(u"/_matrix/client/versions"));
    request.authenticated = false;
    std::optional<QJsonObject> answer;
    try {
        answer = co_await transport.sendJson(std::move(request));
    } catch (const MatrixError &error) {
        // A 404 or a parse error leaves `answer` unset and ends in notAHomeserver below; a 503 or
        // an error of another layer is rethrown unchanged.
        const bool pageOfItsOwn = error.layer() == ErrorLayer::Parse
            || (error.layer() == ErrorLayer::Http && error.httpStatus() >= 400 && error.httpStatus() < 500);
        if (!pageOfItsOwn)
            throw;
        qCDebug(lcAuth) << "/versions of" << transport.homeserver().toString() << ":" << error.message();
    }
    QStringList versions;
    for (const QJsonValue &version : answer.value_or(QJsonObject()).value(QLatin1String("versions")).toArray())
        versions.append(version.toString());
    // Entries that are not strings became empty ones: ["v1.1", 5] leaves just "v1.1".
    versions.removeAll(QString());
    if (versions.isEmpty())
        throw notAHomeserver(transport.homeserver());
    co_return versions;
}

QList<LoginFlow> parseLoginFlows(const QJsonObject &answer)
{
    QList<LoginFlow> flows;
    // Unknown flow types stay in the list with their name and raw object. An answer without
    // "flows" gives an empty list, which checkHomeserver then refuses.
    for (const QJsonValue &value : answer.value(QLatin1String("flows")).toArray()) {
        const QJsonObject flow = value.toObject();
        const QString name = flow.value(QLatin1String("type")).toString();
        flows.append(LoginFlow{loginTypeFromName(name), name, flow});
    }
    return flows;
}

QCoro::Task<QList<LoginFlow>> fetchLoginFlows(HttpTransport &transport)
{
    HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"login"));
    request.authenticated = false;
    co_return parseLoginFlows(co_await transport.sendJson(std::move(request)));
}

QCoro::Task<HomeserverCheck> checkHomeserver(HttpTransport &transport, QString address, QStringList acceptedTypes)
{
    const QUrl homeserver = co_await discoverHomeserver(transport, std::move(address));
    // Has to come before the two fetches, which take their server from the transport. It is not
    // undone when a later step throws.
    transport.setHomeserver(homeserver);
    HomeserverCheck check;
    check.homeserver = homeserver;
    check.versions = co_await fetchVersions(transport);
    check.loginFlows = co_await fetchLoginFlows(transport);
    // Compares the names sent, not LoginType, so a caller can accept a type the enum lacks. An
    // empty `acceptedTypes` accepts nothing.
    const bool accepted = std::any_of(check.loginFlows.cbegin(), check.loginFlows.cend(),
                                      [&](const LoginFlow &flow) { return acceptedTypes.contains(flow.typeName); });
    if (!accepted)
        throw MatrixError::protocol(QStringLiteral("%1 offers none of the login types %2")
                                        .arg(homeserver.toString(), acceptedTypes.join(QLatin1String(", "))));
    co_return check;
}

QCoro::Task<LoginResult> loginWithPassword(HttpTransport &transport, QString user, QString password,
                                           QString deviceDisplayName)
{
    // No device id is sent, so the server assigns one and LoginResult::deviceId brings it back.
    QJsonObject body{
        {QStringLiteral("type"), QStringLiteral("m.login.password")},
        {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                   {QStringLiteral("user"), user}}},
        {QStringLiteral("password"), password},
        {QStringLiteral("initial_device_display_name"), deviceDisplayName},
    };
    co_return co_await postLogin(transport, std::move(body));
}

QCoro::Task<LoginResult> loginWithToken(HttpTransport &transport, QString token, QString deviceDisplayName)
{
    QJsonObject body{
        {QStringLiteral("type"), QStringLiteral("m.login.token")},
        {QStringLiteral("token"), token},
        {QStringLiteral("initial_device_display_name"), deviceDisplayName},
    };
    co_return co_await postLogin(transport, std::move(body));
}

QCoro::Task<void> logout(HttpTransport &transport)
{
    // Unlike the login requests, this one is not marked unauthenticated: the server finds the
    // session to end by its access token.
    co_await transport.sendJson(HttpRequest::post(ApiPath::clientV3().lit(u"logout"), QJsonObject()));
}

QUrl ssoRedirectUrl(const QUrl &homeserver, const QString &redirectUrl, const QString &identityProviderId)
{
    ApiPath path = ApiPath::clientV3().lit(u"login/sso/redirect");
    if (!identityProviderId.isEmpty())
        path.arg(identityProviderId);
    QUrl url = homeserver;
    // The path is already percent-encoded; decoded mode would encode its "%" a second time.
    url.setPath(path.encoded(), QUrl::StrictMode);
    // The redirect address is encoded whole, since its own "&" would otherwise end the parameter:
    // "a=1&b=2" becomes "a%3D1%26b%3D2".
    url.setQuery(QStringLiteral("redirectUrl=") + QString::fromLatin1(QUrl::toPercentEncoding(redirectUrl)),
                 QUrl::StrictMode);
    return url;
}

} // namespace ostrel::matrix
