#include "features/auth/presentation/providers/auth_provider.h"

#include "core/demo/demo_mode.h"
#include "core/providers/async_value.h"
#include "features/accounts/data/profile_sync.h"
#include "features/accounts/domain/server_refusal.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/auth/domain/demo_sign_in.h"
#include "features/auth/domain/sign_in_failure.h"
#include "matrix/login/auth_api.h"
#include "matrix/login/user_id.h"
#include "matrix/transport/http_transport.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace ostrel {

namespace {

struct LoginAnswer
{
    QString userId;
    QString accessToken;
    std::optional<QString> deviceId;
};

// The text of the failure in flight for the screens; the log gets its full
// detail.
QString failureText(const QString &step)
{
    const std::exception_ptr failure = std::current_exception();
    Logger(QStringLiteral("AuthProvider")).warning(step + QStringLiteral(" failed"), describeException(failure));
    return signInFailureText(failure);
}

// The base address the homeserver's discovery names, else the address itself
// (with "https://" when it has no scheme and without one trailing "/").
QCoro::Task<QUrl> resolveHomeserver(QString address)
{
    matrix::HttpTransport transport;
    transport.setTimeLimit(firstContactTimeLimit);
    const QUrl base = co_await matrix::discoverHomeserver(transport, std::move(address));
    co_return base;
}

// POST /_matrix/client/v3/login at the base address's origin; any status
// counts as an answer.
QCoro::Task<matrix::HttpResponse> postLogin(QUrl base, QJsonObject body)
{
    base.setPath(QString());
    matrix::HttpTransport transport;
    transport.setHomeserver(base);
    matrix::HttpRequest request = matrix::HttpRequest::post(matrix::ApiPath::clientV3().lit(u"login"), body);
    request.authenticated = false;
    const matrix::HttpResponse response = co_await transport.send(std::move(request));
    co_return response;
}

QJsonObject jsonObjectOf(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (!document.isObject())
        throw matrix::MatrixError::parse(QStringLiteral("the answer is not a JSON object (%1)").arg(error.errorString()));
    return document.object();
}

QString requiredText(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw matrix::MatrixError::parse(QStringLiteral("the login answer has no text \"%1\"").arg(key));
    return value.toString();
}

LoginAnswer loginAnswerOf(const QByteArray &body)
{
    const QJsonObject answer = jsonObjectOf(body);
    const QJsonValue deviceId = answer.value(QLatin1String("device_id"));
    return LoginAnswer{requiredText(answer, QLatin1String("user_id")), requiredText(answer, QLatin1String("access_token")),
                       deviceId.isString() ? std::optional<QString>(deviceId.toString()) : std::nullopt};
}

// The reason a password login was refused: the server's "error" text, else
// the status.
QString passwordRefusal(const matrix::HttpResponse &response)
{
    const QJsonValue error = jsonObjectOf(response.body).value(QLatin1String("error"));
    return error.isString() ? error.toString() : QStringLiteral("Login failed (%1)").arg(response.status);
}

AccountModel accountOf(const QUrl &base, LoginAnswer answer)
{
    return AccountModel{answer.userId, base.toString(), answer.accessToken, answer.deviceId, std::nullopt, std::nullopt,
                        QStringLiteral("matrix"), true, QDateTime::currentDateTime()};
}

// Ends the account's device on its server, so that it does not linger there;
// a failure (the server no longer takes the token) is only logged.
QCoro::Task<> logOutDevice(AccountModel account, QString which, Logger log)
{
    matrix::HttpTransport transport;
    transport.setHomeserver(QUrl(account.homeserverUrl));
    transport.setAccessToken(account.accessToken);
    try {
        co_await matrix::logout(transport);
    } catch (...) {
        log.warning(QStringLiteral("Failed to log out ") + which + account.userId + QStringLiteral(": ")
                    + describeException(std::current_exception()));
    }
}

QCoro::Task<std::optional<AccountModel>> storedAccountOf(std::shared_ptr<AccountRepository> repository, QString userId)
{
    const std::vector<AccountModel> stored = co_await repository->getAllAccounts();
    const auto same = std::find_if(stored.begin(), stored.end(), [&](const AccountModel &other) { return other.userId == userId; });
    co_return same == stored.end() ? std::nullopt : std::optional(*same);
}

// Why a login answer cannot be taken, if it cannot: it must name a Matrix
// user id, and not an account stored for another homeserver (whose row,
// credential and crypto store it would take over).
QString refusalOf(const AccountModel &account, const std::optional<AccountModel> &stored)
{
    if (!matrix::isValidUserId(account.userId))
        return QStringLiteral("the server answered with \"%1\", which is not a Matrix user id").arg(account.userId.left(80));
    if (stored && stored->homeserverUrl != account.homeserverUrl)
        return QStringLiteral("%1 is already signed in through another homeserver").arg(account.userId);
    return {};
}

// Signing in again to a stored account (its token revoked or expired): the
// old client and its store, which hold the old device's keys, go, and the
// old device is logged out where the server still takes its token. A login
// that kept the device keeps both. The account's local data stays.
QCoro::Task<> retireOldSession(std::shared_ptr<AccountManager> manager, AccountModel old, AccountModel fresh, Logger log)
{
    const bool sameDevice = old.deviceId && old.deviceId == fresh.deviceId;
    co_await manager->dropClient(old.userId, !sameDevice);
    if (!sameDevice)
        co_await logOutDevice(std::move(old), QStringLiteral("the replaced device of "), std::move(log));
}

QJsonObject passwordLoginBody(const LoginCredentials &credentials)
{
    const QJsonObject identifier{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), credentials.username}};
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                       {QStringLiteral("identifier"), identifier},
                       {QStringLiteral("password"), credentials.password},
                       {QStringLiteral("initial_device_display_name"), QStringLiteral("Ostrel")}};
}

QJsonObject tokenLoginBody(const QString &loginToken)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.token")},
                       {QStringLiteral("token"), loginToken},
                       {QStringLiteral("initial_device_display_name"), QStringLiteral("Ostrel")}};
}

QVariant optionalVariant(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// The new login's client, created and initialised; when that fails, the
// client, its store and the new device go again.
QCoro::Task<> readyClient(std::shared_ptr<AccountManager> manager, AccountModel account, Logger log)
{
    std::exception_ptr failure;
    try {
        co_await manager->initClient(account);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await manager->dropClient(account.userId, true);
    co_await logOutDevice(account, QStringLiteral("the failed login of "), std::move(log));
    std::rethrow_exception(failure);
}

} // namespace

AuthNotifier::AuthNotifier(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

QVariant AuthNotifier::homeserverInfoVariant() const
{
    if (!m_state.homeserverInfo)
        return {};
    const HomeserverInfo &info = *m_state.homeserverInfo;
    QVariantList providers;
    for (const SsoProvider &provider : info.ssoProviders)
        providers.append(QVariantMap{{QStringLiteral("id"), optionalVariant(provider.id)}, {QStringLiteral("name"), optionalVariant(provider.name)}});
    return QVariantMap{{QStringLiteral("url"), info.url},
                       {QStringLiteral("serverName"), info.serverName},
                       {QStringLiteral("supportsPassword"), info.supportsPassword()},
                       {QStringLiteral("supportsSso"), info.supportsSso()},
                       {QStringLiteral("ssoProviders"), providers}};
}

void AuthNotifier::setState(AuthState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

QCoro::Task<> AuthNotifier::checkHomeserver(QString address)
{
    setState(AuthState::busy(m_state.homeserverInfo));
    m_checkFoundNoServer = false;
    if (isDemoAddress(address)) {
        setState(AuthState::found(demoHomeserverInfo()));
        co_return;
    }
    QPointer<AuthNotifier> self(this);
    const auto transport = std::make_shared<matrix::HttpTransport>();
    transport->setTimeLimit(firstContactTimeLimit);
    m_check = transport;
    AuthState next;
    bool foundNoServer = false;
    try {
        const std::shared_ptr<AuthRepository> repository = m_container.read(authRepositoryProvider);
        HomeserverInfo info = co_await repository->checkHomeserver(address, *transport);
        next = AuthState::found(std::move(info));
    } catch (...) {
        if (!isCancelled(std::current_exception())) {
            foundNoServer = isUnreachable(std::current_exception());
            next = AuthState::failed(QStringLiteral("Failed to connect: ") + failureText(QStringLiteral("Homeserver check of ") + address));
        }
    }
    if (!self)
        co_return;
    m_checkFoundNoServer = foundNoServer;
    setState(std::move(next));
}

void AuthNotifier::cancelCheck()
{
    if (const auto transport = m_check.lock())
        transport->defaultScope().cancelAll();
}

QCoro::Task<> AuthNotifier::loginWithPassword(LoginCredentials credentials)
{
    setState(AuthState::busy(m_state.homeserverInfo));
    if (isDemoCredentials(credentials)) {
        m_container.read(isDemoModeProvider)->enable();
        m_container.invalidate(activeMatrixClientProvider);
        m_container.invalidate(isLoggedInProvider);
        setState(AuthState::loggedIn());
        co_return;
    }
    QPointer<AuthNotifier> self(this);
    AuthState next = AuthState::loggedIn();
    try {
        const QUrl base = co_await resolveHomeserver(credentials.homeserver);
        QJsonObject body = passwordLoginBody(credentials);
        const matrix::HttpResponse response = co_await postLogin(base, std::move(body));
        if (response.status != 200)
            throw ServerRefusal(passwordRefusal(response));
        AccountModel account = accountOf(base, loginAnswerOf(response.body));
        co_await completeLogin(std::move(account));
    } catch (...) {
        next = AuthState::failed(QStringLiteral("Login failed: ") + failureText(QStringLiteral("Password login")));
    }
    if (self)
        setState(std::move(next));
}

QCoro::Task<QUrl> AuthNotifier::getSsoLoginUrl(QString homeserver, QString redirectUrl, std::optional<QString> providerId)
{
    QUrl base = co_await resolveHomeserver(std::move(homeserver));
    base.setPath(QString());
    co_return matrix::ssoRedirectUrl(base, redirectUrl, providerId.value_or(QString()));
}

QCoro::Task<> AuthNotifier::handleSsoCallback(QString loginToken, QString homeserver)
{
    setState(AuthState::busy(m_state.homeserverInfo));
    QPointer<AuthNotifier> self(this);
    AuthState next = AuthState::loggedIn();
    try {
        const QUrl base = co_await resolveHomeserver(std::move(homeserver));
        QJsonObject body = tokenLoginBody(loginToken);
        const matrix::HttpResponse response = co_await postLogin(base, std::move(body));
        if (response.status != 200)
            throw ServerRefusal(QStringLiteral("Server returned %1: %2").arg(response.status).arg(QString::fromUtf8(response.body)));
        AccountModel account = accountOf(base, loginAnswerOf(response.body));
        co_await completeLogin(std::move(account));
    } catch (...) {
        next = AuthState::failed(QStringLiteral("SSO login failed: ") + failureText(QStringLiteral("Single-sign-on login")));
    }
    if (self)
        setState(std::move(next));
}

// The steps after a login, each awaited; a failure leaves the account as
// far as it got.
// The account is stored only once its client is ready, so that a login that
// fails on the way leaves nothing that cannot restore.
QCoro::Task<> AuthNotifier::completeLogin(AccountModel account)
{
    const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
    const std::shared_ptr<AccountManager> manager = m_container.read(accountManagerProvider);
    const std::optional<AccountModel> stored = co_await storedAccountOf(repository, account.userId);
    if (const QString refusal = refusalOf(account, stored); !refusal.isEmpty()) {
        co_await logOutDevice(account, QStringLiteral("the refused login of "), m_log);
        throw std::runtime_error(refusal.toStdString());
    }
    if (stored)
        co_await retireOldSession(manager, *stored, account, m_log);
    co_await readyClient(manager, account, m_log);
    co_await repository->saveAccount(account);
    co_await repository->setActiveAccount(account.userId);
    manager->setActiveUserId(account.userId);
    publishMediaCredentials(m_container);
    co_await syncProfile(manager, repository, account, m_log);
    m_container.invalidate(activeMatrixClientProvider);
    m_container.invalidate(isLoggedInProvider);
}

} // namespace ostrel
