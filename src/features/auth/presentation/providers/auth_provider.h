#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/accounts/domain/account_model.h"
#include "features/auth/data/auth_repository.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

namespace ostrel {

inline const Provider<AuthRepository> authRepositoryProvider{"authRepositoryProvider", [](Ref &) {
    return std::static_pointer_cast<AuthRepository>(std::make_shared<AuthRepositoryImpl>());
}};

// The Matrix sign-in: the homeserver check, the password and single-sign-on
// logins and the demo sign-in, with the state that the homeserver picker and
// the login screen share. Every operation starts by entering the busy state
// and ends in a success or a failure state; none throws except
// getSsoLoginUrl(). A login stores and activates the account, initialises
// its client, refreshes its profile and makes the signed-in state recompute.
// A login answer whose user id is not a Matrix user id fails, and so does
// one naming an account that is stored already ("<user id> is already
// signed in", or "... through another homeserver"); either way nothing is
// stored and the device the login made is logged out at once.
// The login token and the access token are never logged.
class AuthNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool failed READ hasFailed NOTIFY changed)
    Q_PROPERTY(bool succeeded READ hasSucceeded NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    // null, or {url, serverName, supportsPassword, supportsSso,
    // ssoProviders: [{id (null when absent), name (null when absent)}]}.
    Q_PROPERTY(QVariant homeserverInfo READ homeserverInfoVariant NOTIFY changed)

public:
    explicit AuthNotifier(ProviderContainer &container, QObject *parent = nullptr);

    const AuthState &state() const { return m_state; }
    bool isBusy() const { return m_state.status == AuthStatus::Loading; }
    bool hasFailed() const { return m_state.status == AuthStatus::Error; }
    bool hasSucceeded() const { return m_state.status == AuthStatus::Success; }
    QString errorMessage() const { return m_state.errorMessage.value_or(QString()); }
    QVariant homeserverInfoVariant() const;

    QCoro::Task<> checkHomeserver(QString address);
    QCoro::Task<> loginWithPassword(LoginCredentials credentials);
    // The address to open in the browser: the homeserver's single-sign-on
    // redirect, through one identity provider (its id percent-encoded as a
    // path segment) when given, back to `redirectUrl`.
    QCoro::Task<QUrl> getSsoLoginUrl(QString homeserver, QString redirectUrl, std::optional<QString> providerId = std::nullopt);
    QCoro::Task<> handleSsoCallback(QString loginToken, QString homeserver);

Q_SIGNALS:
    void changed();

private:
    void setState(AuthState state);
    QCoro::Task<> completeLogin(AccountModel account);

    ProviderContainer &m_container;
    AuthState m_state;
    Logger m_log{QStringLiteral("AuthProvider")};
};

inline const Provider<AuthNotifier> authStateProvider{"authStateProvider", [](Ref &ref) {
    return makeValue<AuthNotifier>(ref.container());
}};

} // namespace ostrel
