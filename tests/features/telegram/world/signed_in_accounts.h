#pragma once

// Telegram accounts as the program keeps them, signed in to the stand-in
// world before the test starts: each with its TDLib directory, the world's
// marker and the database key in the secret store. Tests give their
// accounts ids of their own: the secret store is shared with other test
// programs.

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

} // namespace ostrel::testing
