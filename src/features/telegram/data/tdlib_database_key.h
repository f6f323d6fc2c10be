#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace ostrel {

// The directory holds a TDLib database but the secret store has no key for
// it: the account must sign in again.
class TdLibDatabaseKeyMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The key that encrypts a Telegram account's TDLib database: 32 random
// bytes, kept in the operating system's secret store under
// "tdlib_database_key_" + the account user id, never on disk in the clear.
class TdLibDatabaseKey
{
public:
    static constexpr int size = 32;

    TdLibDatabaseKey() = delete;

    static QByteArray generate();
    static QString secretName(const QString &accountUserId);

    // The account's stored key. When none is stored: a new one, stored, for
    // a directory without a database; TdLibDatabaseKeyMissing when the
    // directory already holds one (a new key would not open it).
    static QCoro::Task<QByteArray> forAccount(QString accountUserId, QString directory);
    static QCoro::Task<std::optional<QByteArray>> load(QString accountUserId);
    static QCoro::Task<> save(QString accountUserId, QByteArray key);
    static QCoro::Task<> remove(QString accountUserId);
};

} // namespace ostrel
