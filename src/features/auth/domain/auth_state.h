#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// The login methods the program offers.
enum class LoginMethod { Password, Sso };

// One single-sign-on identity provider of a homeserver. `icon` and `brand`
// are kept as the server gives them but not shown.
struct SsoProvider
{
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> icon;
    std::optional<QString> brand;

    // Stands for a homeserver that offers single sign-on without naming
    // identity providers.
    static SsoProvider generic() { return SsoProvider{std::nullopt, QStringLiteral("SSO Login"), std::nullopt, std::nullopt}; }

    bool operator==(const SsoProvider &) const = default;
};

// What a homeserver offers.
struct HomeserverInfo
{
    QString url;        // the address handed to the check, unchanged
    QString serverName; // its host, lower case, without port
    QList<LoginMethod> loginMethods;
    QList<SsoProvider> ssoProviders;

    bool supportsSso() const { return loginMethods.contains(LoginMethod::Sso); }
    bool supportsPassword() const { return loginMethods.contains(LoginMethod::Password); }

    bool operator==(const HomeserverInfo &) const = default;
};

// What the login form hands over: the homeserver address the login screen
// was opened with, the user name (trimmed) and the password as typed.
struct LoginCredentials
{
    QString homeserver;
    QString username;
    QString password;
};

enum class AuthStatus { Initial, Loading, Success, Error };

// The sign-in state shared by the homeserver picker and the login screen.
// Failed and logged-in states carry no homeserver information.
struct AuthState
{
    AuthStatus status = AuthStatus::Initial;
    std::optional<QString> errorMessage;
    std::optional<HomeserverInfo> homeserverInfo;

    static AuthState busy(std::optional<HomeserverInfo> kept) { return {AuthStatus::Loading, std::nullopt, std::move(kept)}; }
    static AuthState found(HomeserverInfo info) { return {AuthStatus::Success, std::nullopt, std::move(info)}; }
    static AuthState loggedIn() { return {AuthStatus::Success, std::nullopt, std::nullopt}; }
    static AuthState failed(QString message) { return {AuthStatus::Error, std::move(message), std::nullopt}; }

    bool operator==(const AuthState &) const = default;
};

} // namespace ostrel
