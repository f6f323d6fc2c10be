/*
 * Makes, stores and loads the encryption key of an account's TDLib database. forAccount() ties the
 * steps together: it tries load(), refuses when a database exists without its key, and otherwise
 * generates a key and saves it before handing it out. Keys pass through the secret store as Base64
 * text.
 */
#include "features/telegram/data/tdlib_database_key.h"

#include "features/telegram/data/tdlib_directories.h"
#include "matrix/secret_store.h"

#include <QRandomGenerator>

namespace ostrel {

using matrix::SecretStore;

QByteArray TdLibDatabaseKey::generate()
{
    // The bytes start out undefined; the next line overwrites the full range.
    QByteArray key(size, Qt::Uninitialized);
    QRandomGenerator::system()->generate(key.begin(), key.end());
    return key;
}

QString TdLibDatabaseKey::secretName(const QString &accountUserId)
{
    return QStringLiteral("tdlib_database_key_") + accountUserId;
}

QCoro::Task<QByteArray> TdLibDatabaseKey::forAccount(QString accountUserId, QString directory)
{
    std::optional<QByteArray> stored = co_await load(accountUserId);
    if (stored)
        co_return *stored;
    // A new key could not open the existing database, so this throws before anything is generated
    // or stored.
    if (TdLibDirectories::holdsData(directory))
        throw TdLibDatabaseKeyMissing(QStringLiteral("The key of the Telegram database of %1 is missing; please sign in again")
                                          .arg(accountUserId)
                                          .toStdString());
    const QByteArray key = generate();
    // Saved before it is returned: if the write throws, no caller gets a key that was not stored.
    co_await save(accountUserId, key);
    co_return key;
}

QCoro::Task<std::optional<QByteArray>> TdLibDatabaseKey::load(QString accountUserId)
{
    const std::optional<QString> text = co_await SecretStore::read(secretName(accountUserId));
    if (!text)
        co_return std::nullopt;
    const QByteArray key = QByteArray::fromBase64(text->toLatin1());
    // Decoding skips invalid characters, so damaged text shows up as a wrong length: 32 bytes are
    // 44 characters, and a text cut to 40 gives 30 bytes and throws.
    if (key.size() != size)
        throw std::runtime_error("The secret store holds no valid TDLib database key");
    co_return key;
}

QCoro::Task<> TdLibDatabaseKey::save(QString accountUserId, QByteArray key)
{
    co_await SecretStore::write(secretName(accountUserId), QString::fromLatin1(key.toBase64()));
}

QCoro::Task<> TdLibDatabaseKey::remove(QString accountUserId)
{
    co_await SecretStore::remove(secretName(accountUserId));
}

} // namespace ostrel
