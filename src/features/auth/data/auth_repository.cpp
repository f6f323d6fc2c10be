/*
 * Asks a homeserver how it lets users sign in and reduces the answer to login methods and identity
 * providers. The check runs over the caller's transport with the accepted login types, and the
 * flows it returns are then translated without further requests. Errors from either step reach
 * whoever awaits the task.
 */
#include "features/auth/data/auth_repository.h"

#include "core/extensions/string_extensions.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/transport/http_transport.h"

#include <QJsonArray>

namespace ostrel {

namespace {

std::optional<QString> optionalText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    // A missing member and an explicit null both count as absent; a number or an object throws,
    // while an empty string is kept as text.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw matrix::MatrixError::parse(QStringLiteral("identity provider member \"%1\" is not text").arg(key));
    return value.toString();
}

QList<SsoProvider> providersOf(const QJsonObject &flow)
{
    const QJsonArray listed = flow.value(QLatin1String("identity_providers")).toArray();
    // toArray gives an empty array for a missing member or one that is not an array, so these
    // cases also end in the generic provider.
    if (listed.isEmpty())
        return {SsoProvider::generic()};
    QList<SsoProvider> providers;
    for (const QJsonValue &value : listed) {
        // An entry that is not an object is passed over, whereas an object with a wrongly typed
        // member fails the whole check through optionalText.
        if (!value.isObject())
            continue;
        const QJsonObject provider = value.toObject();
        providers.append(SsoProvider{optionalText(provider, QLatin1String("id")), optionalText(provider, QLatin1String("name")),
                                     optionalText(provider, QLatin1String("icon")), optionalText(provider, QLatin1String("brand"))});
    }
    return providers;
}

} // namespace

QStringList acceptedLoginTypes()
{
    return {QStringLiteral("m.login.password"), QStringLiteral("m.login.sso"), QStringLiteral("m.login.token")};
}

HomeserverInfo homeserverInfoFrom(const QString &url, const QList<matrix::LoginFlow> &flows)
{
    HomeserverInfo info{url, QUrl(StringX::asHomeserverUrl(url)).host().toLower(), {}, {}};
    // Flows of other types add nothing: "m.login.token" is an accepted type above but gives no
    // method here.
    for (const matrix::LoginFlow &flow : flows) {
        if (flow.type == matrix::LoginType::Password) {
            info.loginMethods.append(LoginMethod::Password);
        } else if (flow.type == matrix::LoginType::Sso) {
            info.loginMethods.append(LoginMethod::Sso);
            info.ssoProviders.append(providersOf(flow.raw));
        }
    }
    return info;
}

// The url is taken by value because it is used again after the wait; the transport is a reference
// and must outlive the task.
QCoro::Task<HomeserverInfo> AuthRepositoryImpl::checkHomeserver(QString url, matrix::HttpTransport &transport)
{
    QStringList types = acceptedLoginTypes();
    const matrix::HomeserverCheck check = co_await matrix::checkHomeserver(transport, url, std::move(types));
    co_return homeserverInfoFrom(url, check.loginFlows);
}

} // namespace ostrel
