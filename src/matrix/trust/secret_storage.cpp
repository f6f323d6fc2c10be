/*
 * Reads and writes secret storage, which lives in the user's account data on the server. One entry
 * names the default key, a second describes that key, and each secret has an entry of its own
 * under its name. unlock() turns the user's text into the key that read() and store() then need;
 * nothing is cached between calls, so each goes to the server.
 */
#include "matrix/trust/secret_storage.h"

#include "matrix/api/room_requests.h"
#include "matrix/trust/account_data_requests.h"

namespace ostrel::matrix::trust::secret_storage {

QCoro::Task<std::optional<SecretStorageKeyDescription>> fetchDefaultKey(HttpTransport &transport, QString userId)
{
    const std::optional<QJsonObject> defaultKey = co_await account_data_requests::fetch(transport, userId, defaultKeyType);
    const QString keyId = defaultKey ? defaultKey->value(QStringLiteral("key")).toString() : QString();
    // Missing account data and an entry without a key id both end here as "no secret storage".
    if (keyId.isEmpty())
        co_return std::nullopt;
    const std::optional<QJsonObject> description =
        co_await account_data_requests::fetch(transport, userId, keyDescriptionType(keyId));
    if (!description)
        co_return std::nullopt;
    co_return SecretStorageKeyDescription(keyId, *description);
}

QCoro::Task<void> publish(HttpTransport &transport, QString userId, NewSecretStorageKey created)
{
    // The description goes first: if the second request fails, the default still names the former
    // key, never one whose description is absent.
    co_await room_requests::setAccountData(transport, userId, QString(), keyDescriptionType(created.key.keyId),
                                           created.description);
    const QJsonObject defaultKey{{QStringLiteral("key"), created.key.keyId}};
    co_await room_requests::setAccountData(transport, userId, QString(), defaultKeyType, defaultKey);
}

QCoro::Task<SecretStorageKey> unlock(HttpTransport &transport, QString userId, QString text)
{
    const std::optional<SecretStorageKeyDescription> description = co_await fetchDefaultKey(transport, userId);
    if (!description)
        throw MatrixError::protocol(QStringLiteral("this account has no secret storage"));
    // Trimmed because a pasted recovery key often brings spaces or a line break along. This
    // applies to a passphrase as well.
    co_return description->unlock(text.trimmed());
}

QCoro::Task<QByteArray> read(HttpTransport &transport, QString userId, QString name, SecretStorageKey key)
{
    const std::optional<QJsonObject> content = co_await account_data_requests::fetch(transport, userId, name);
    if (!content)
        throw MatrixError::protocol(QStringLiteral("the secret %1 is not in secret storage").arg(name));
    // The name is needed besides the key, so a secret has to be read under the name it was stored
    // with.
    co_return decryptSecret(*content, name, key);
}

QCoro::Task<void> store(HttpTransport &transport, QString userId, QString name, QByteArray secret,
                        SecretStorageKey key)
{
    // Starts from an empty object, so the entry is replaced as a whole and keeps no copy encrypted
    // for another storage key.
    const QJsonObject content = withEncryptedSecret(QJsonObject(), name, secret, key);
    co_await room_requests::setAccountData(transport, userId, QString(), name, content);
}

} // namespace ostrel::matrix::trust::secret_storage
