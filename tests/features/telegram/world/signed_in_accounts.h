#pragma once

// Telegram accounts as the program keeps them, signed in to the stand-in
// world before the test starts: each with its TDLib directory, the world's
// marker and the database key in the secret store. Tests give their
// accounts ids of their own: the secret store is shared with other test
// programs.

#include "database/database.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/accounts/domain/account_model.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/world/telegram_world.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <QCoro/QCoroTask>

namespace ostrel::testing {

inline AccountModel telegramAccount(const QString &userId)
{
    return AccountModel{userId, QStringLiteral("https://telegram.org"), QStringLiteral("tdlib_session"), std::nullopt, std::nullopt,
                        std::nullopt, QStringLiteral("telegram"), true, QDateTime::currentDateTime()};
}

inline void signedInBefore(const QString &userId, const QString &phone)
{
    const QByteArray key = TdLibDatabaseKey::generate();
    const QString directory = TdLibDirectories::account(userId);
    QVERIFY(QDir().mkpath(directory));
    QFile marker(TelegramWorld::marker(directory));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write(key.toBase64() + '\n' + phone.toLatin1());
    QCoro::waitFor(TdLibDatabaseKey::save(userId, key));
}

// Stores the accounts (user id and phone) in the database file, signed in
// before, the first the active one: the program restores them at its start.
inline void storeSignedInAccounts(const QString &databasePath, const QList<std::pair<QString, QString>> &accounts)
{
    auto database = std::make_shared<OstrelDatabase>(databasePath);
    AccountRepositoryImpl repository(database);
    for (const auto &[userId, phone] : accounts) {
        QCoro::waitFor(repository.saveAccount(telegramAccount(userId)));
        signedInBefore(userId, phone);
    }
    QCoro::waitFor(repository.setActiveAccount(accounts.first().first));
    database->close();
}

} // namespace ostrel::testing
