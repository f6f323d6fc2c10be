#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// One signed-in account of any protocol, as the program works with it. The
// credential is the Matrix access token, "tdlib_session" for Telegram or the
// recovery phrase for Session; it is kept in the secret store, never in the
// accounts table.
struct AccountModel
{
    QString userId;
    QString homeserverUrl;
    QString accessToken;
    std::optional<QString> deviceId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    QString protocol;
    bool isActive = false;
    QDateTime createdAt;

    bool isMatrix() const { return protocol == QLatin1String("matrix"); }
    // What views show as the account's name: the display name, else the user id.
    QString nameOrUserId() const { return displayName.value_or(userId); }
    // The account's network as views name it: "Matrix", "Telegram", "Session".
    QString networkName() const
    {
        if (protocol.isEmpty())
            return QString();
        return protocol.left(1).toUpper() + protocol.mid(1);
    }
    bool operator==(const AccountModel &) const = default;
};

} // namespace ostrel
