/*
 * Carries the sign-in screens from a button press to the next location. The invokable methods
 * start coroutines that wait on the shared AuthNotifier, then read the result from its state,
 * because its check and its logins record failures there instead of throwing. Single sign-on adds
 * a callback server and the system browser around that, and its errors end as a snack bar message.
 * Views are held as QPointer, so a screen destroyed during a wait reads as null afterwards.
 */
#include "features/auth/presentation/providers/sign_in_flows.h"

#include "core/extensions/string_extensions.h"
#include "core/providers/async_value.h"
#include "core/router/router_provider.h"
#include "core/utils/sso_callback_server.h"
#include "features/accounts/domain/network_addresses.h"
#include "features/auth/presentation/providers/auth_provider.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "matrix/transport/origin.h"

#include <QDesktopServices>

namespace ostrel {

// How the single-sign-on road ended without failing.
struct SignInFlows::SsoOutcome
{
    // Needed beside signedIn(), which reads the notifier's shared success flag: a homeserver check
    // that found a server sets that flag too.
    bool exchanged = false;          // the login token went to the homeserver
    std::optional<QString> unopened; // the address the browser could not open
};

SignInFlows::SignInFlows(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

void SignInFlows::connectHomeserver(QObject *view, const QString &typed, const QString &username)
{
    // Withdraws the offer left by an earlier check before this address is looked at.
    setPlainHttpAddress(QString());
    switch (signInRoadFor(typed)) {
    case SignInRoad::Session:
        return goOn(QStringLiteral("/login/session"));
    case SignInRoad::Telegram:
        if (!m_container.read(tdLibFfiProvider))
            return Q_EMIT telegramUnavailable(view, tdLibLoadError().value_or(QStringLiteral("TDLib native library (tdjson) not found.")));
        return goOn(QStringLiteral("/login/telegram"));
    case SignInRoad::Matrix:
        // The returned task is dropped here: a QCoro task starts at once and runs on without its
        // handle.
        checkHomeserver(view, typed.trimmed(), username);
    }
}

void SignInFlows::cancelHomeserverCheck()
{
    // A cancelled check does not count as "no server found", so the waiting checkHomeserver()
    // offers no plain http address.
    m_container.read(authStateProvider)->cancelCheck();
}

void SignInFlows::signInWithPassword(QObject *view, const QString &homeserver, const QString &username, const QString &password)
{
    // Only the user name is trimmed; spaces in a password may be part of it.
    passwordLogin(view, homeserver, username.trimmed(), password);
}

void SignInFlows::signInWithSso(QObject *view, const QString &homeserver, const QVariant &providerId)
{
    ssoLogin(view, homeserver, providerId.isNull() ? std::nullopt : std::optional<QString>(providerId.toString()));
}

QCoro::Task<> SignInFlows::checkHomeserver(QPointer<QObject> view, QString typed, QString username)
{
    QPointer<SignInFlows> self(this);
    const QString homeserver = StringX::asHomeserverUrl(typed);
    const std::shared_ptr<AuthNotifier> auth = m_container.read(authStateProvider);
    co_await auth->checkHomeserver(homeserver);
    // Either object may have gone during the wait; members must not be touched before this test.
    if (!self || !view)
        co_return;
    if (auth->hasSucceeded() && auth->state().homeserverInfo)
        goOn(QStringLiteral("/login/credentials"),
             QVariantMap{{QStringLiteral("homeserver"), homeserver}, {QStringLiteral("username"), username}});
    else if (auth->checkFoundNoServer() && homeserver != typed)
        setPlainHttpAddress(QStringLiteral("http://") + typed);
}

QCoro::Task<> SignInFlows::passwordLogin(QPointer<QObject> view, QString homeserver, QString username, QString password)
{
    const std::shared_ptr<AuthNotifier> auth = m_container.read(authStateProvider);
    LoginCredentials credentials{std::move(homeserver), std::move(username), std::move(password)};
    co_await auth->loginWithPassword(std::move(credentials));
    // A failed login is not reported here; its message stays in the notifier's state.
    if (view && signedIn())
        go(QStringLiteral("/rooms"));
}

QCoro::Task<> SignInFlows::ssoLogin(QPointer<QObject> view, QString homeserver, std::optional<QString> providerId)
{
    QPointer<SignInFlows> self(this);
    try {
        const SsoOutcome outcome = co_await ssoRoad(view, homeserver, providerId);
        if (!self || !view)
            co_return;
        // An unopened browser is an outcome, not an exception, so that the message can give the
        // user the address.
        if (outcome.unopened)
            Q_EMIT snackBarRequested(view, QStringLiteral("Could not open browser for: ") + *outcome.unopened);
        else if (outcome.exchanged && signedIn())
            go(QStringLiteral("/rooms"));
    } catch (...) {
        if (self && view)
            Q_EMIT snackBarRequested(view, QStringLiteral("Failed to open SSO: ") + describeException(std::current_exception()));
    }
}

// Starts the callback server, sends the browser to the homeserver and waits
// for the login token to come back; the server is closed on every way out.
QCoro::Task<SignInFlows::SsoOutcome> SignInFlows::ssoRoad(QPointer<QObject> view, QString homeserver, std::optional<QString> providerId)
{
    const std::shared_ptr<AuthNotifier> auth = m_container.read(authStateProvider);
    // The server comes first because its redirect address goes into the sign-on address.
    SsoCallbackServerHandle server = co_await startSsoCallbackServer();
    SsoOutcome outcome;
    // C++ forbids co_await inside a catch handler, so the failure is kept here and rethrown after
    // the server has been closed.
    std::exception_ptr failure;
    try {
        const QUrl address = co_await auth->getSsoLoginUrl(homeserver, server.redirectUrl, providerId);
        // The browser opens any scheme it knows: only a web address goes.
        if (!matrix::isHttpAddress(address))
            throw std::runtime_error("not a web address: " + address.toDisplayString().toStdString());
        if (!QDesktopServices::openUrl(address)) {
            outcome.unopened = address.toString();
        } else {
            const QString loginToken = co_await std::move(server.loginToken);
            // Closed as soon as the token is in, before the exchange with the homeserver; this
            // path reaches the close below too, so close() has to bear a second call.
            co_await server.close();
            // With the screen gone the token is not exchanged, and no account is signed in behind
            // the user's back.
            if (view) {
                co_await auth->handleSsoCallback(loginToken, homeserver);
                outcome.exchanged = true;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    co_await server.close();
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

void SignInFlows::goOn(const QString &location, const QVariant &extra)
{
    const std::shared_ptr<AppRouter> router = m_container.read(routerProvider);
    // The last page is the current one, and the list may be empty. With addAccount=true there,
    // "/login/session" becomes "/login/session?addAccount=true"; locations passed in must
    // therefore have no query of their own.
    const bool addingAccount = !router->pages().empty()
        && router->pages().back().query.value(QStringLiteral("addAccount")).toString() == QLatin1String("true");
    router->go(addingAccount ? location + QStringLiteral("?addAccount=true") : location, extra);
}

void SignInFlows::go(const QString &location)
{
    m_container.read(routerProvider)->go(location);
}

void SignInFlows::setPlainHttpAddress(const QString &address)
{
    // The signal is sent only for a real change, so clearing an empty address stays silent.
    if (address == m_plainHttpAddress)
        return;
    m_plainHttpAddress = address;
    Q_EMIT plainHttpAddressChanged();
}

bool SignInFlows::signedIn() const
{
    return m_container.read(authStateProvider)->hasSucceeded();
}

} // namespace ostrel
