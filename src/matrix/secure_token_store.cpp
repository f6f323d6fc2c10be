/*
 * Maps each token operation to one SecretStore call. All three build the entry name with keyFor,
 * so a saved token is found and removed under the same name; changing that name would orphan
 * stored tokens.
 */
#include "matrix/secure_token_store.h"

#include "matrix/secret_store.h"

namespace ostrel::matrix {

QString SecureTokenStore::keyFor(const QString &userId)
{
    return QStringLiteral("access_token_") + userId;
}

QCoro::Task<void> SecureTokenStore::saveToken(QString userId, QString token)
{
    co_await SecretStore::write(keyFor(userId), token);
}

QCoro::Task<std::optional<QString>> SecureTokenStore::getToken(QString userId)
{
    std::optional<QString> token = co_await SecretStore::read(keyFor(userId));
    co_return token;
}

QCoro::Task<void> SecureTokenStore::deleteToken(QString userId)
{
    co_await SecretStore::remove(keyFor(userId));
}

} // namespace ostrel::matrix
