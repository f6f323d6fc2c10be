#pragma once

// The real window over the stand-in world, loaded as the program loads
// TDLib: the world's fixture where the library reads it, and a sign-in to
// Telegram through the login screen, for the window tests.

#include "features/accounts/app_driver.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "matrix/secure_token_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace ostrel::testing {

// For the AppDriver: the program loads the stand-in library as its TDLib.
inline void useStandInLibrary(ProviderContainer &container)
{
    container.overrideWith(tdLibFfiProvider, [](Ref &) { return loadTdLibBinding(QStringLiteral(OSTREL_TDJSON_STANDIN)); });
}

// Writes the world the library starts from into `dir`.
inline bool useWorld(const QTemporaryDir &dir, const QJsonObject &world)
{
    QFile fixture(dir.filePath(QStringLiteral("world.json")));
    if (!fixture.open(QIODevice::WriteOnly) || fixture.write(QJsonDocument(world).toJson()) < 0)
        return false;
    qputenv("OSTREL_TELEGRAM_WORLD", QFile::encodeName(fixture.fileName()));
    return true;
}

// From the login screen: the Telegram address, the phone, the code and, when
// the account has one, its password; true once the room list shows.
inline bool signInToTelegram(AppDriver &app, const QString &phone, const QString &code, const QString &password = {})
{
    app.type(QStringLiteral("homeserverField"), QStringLiteral("telegram.org"));
    app.click(QStringLiteral("connectButton"));
    if (!app.waitFor(QStringLiteral("phoneStep")))
        return false;
    app.type(QStringLiteral("phoneField"), phone);
    app.click(QStringLiteral("nextButton"));
    if (!app.waitFor(QStringLiteral("codeStep")))
        return false;
    app.type(QStringLiteral("codeField"), code);
    app.click(QStringLiteral("verifyButton"));
    if (!password.isEmpty()) {
        if (!app.waitFor(QStringLiteral("telegramPasswordField")))
            return false;
        app.type(QStringLiteral("telegramPasswordField"), password);
        app.click(QStringLiteral("submitButton"));
    }
    return app.waitForLocation(QStringLiteral("/rooms"), 30000);
}

// What a sign-in left in the secret store, which other test programs share.
inline void forgetTelegramAccount(const QString &userId)
{
    QCoro::waitFor(TdLibDatabaseKey::remove(userId));
    QCoro::waitFor(matrix::SecureTokenStore::deleteToken(userId));
}

} // namespace ostrel::testing
