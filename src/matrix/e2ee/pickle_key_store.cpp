/*
 * Loads a client's pickle key from the secret store as unpadded base64, or creates and saves one
 * on first use.
 */
#include "matrix/e2ee/pickle_key_store.h"

#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/secret_store.h"

#include <sodium.h>

#include <optional>

namespace ostrel::matrix::e2ee {

namespace {

QByteArray randomKey()
{
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        throw MatrixError::storage(QStringLiteral("libsodium cannot start"));
    QByteArray key(pickleKeySize, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return key;
}

QCoro::Task<std::optional<QByteArray>> readKey(QString clientName)
{
    const std::optional<QString> text = co_await SecretStore::read(PickleKeyStore::keyFor(clientName));
    if (!text)
        co_return std::nullopt;
    const std::optional<QByteArray> key = decodeBase64(*text);
    // A damaged entry throws instead of counting as missing; otherwise loadOrCreate would
    // overwrite it with a new key, and existing pickles could no longer be opened.
    if (!key || key->size() != pickleKeySize)
        throw MatrixError::storage(QStringLiteral("the secret store holds no valid pickle key"));
    co_return key;
}

} // namespace

QString PickleKeyStore::keyFor(const QString &clientName)
{
    return QStringLiteral("ostrel_pickle_key_") + clientName;
}

QCoro::Task<QByteArray> PickleKeyStore::loadOrCreate(QString clientName)
{
    std::optional<QByteArray> stored = co_await readKey(clientName);
    if (stored)
        co_return *stored;
    const QByteArray key = randomKey();
    // Saved before it is returned, so no caller encrypts with a key that failed to be stored.
    co_await SecretStore::write(keyFor(clientName), unpaddedBase64(key));
    co_return key;
}

QCoro::Task<void> PickleKeyStore::remove(QString clientName)
{
    co_await SecretStore::remove(keyFor(clientName));
}

} // namespace ostrel::matrix::e2ee
