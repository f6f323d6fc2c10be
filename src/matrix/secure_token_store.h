#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {

// Each account's credential text in the operating system's secret store
// (the Secret Service on Linux), under "access_token_" + user id. Failures of
// the secret store throw a storage error; a missing entry is not a failure.
class SecureTokenStore
{
public:
    SecureTokenStore() = delete;

    static QCoro::Task<void> saveToken(QString userId, QString token);
    static QCoro::Task<std::optional<QString>> getToken(QString userId);
    static QCoro::Task<void> deleteToken(QString userId);

    static QString keyFor(const QString &userId);
};

} // namespace ostrel::matrix
