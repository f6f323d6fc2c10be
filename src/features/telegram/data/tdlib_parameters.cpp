/*
 * Builds the JSON request that configures a TDLib client, from the caller's directory, key and
 * version, the build settings and what Qt reports about the system; it sends nothing itself.
 */
#include "features/telegram/data/tdlib_parameters.h"

#include <QLocale>
#include <QSysInfo>

namespace ostrel {

QJsonObject tdlibParametersRequest(const QString &databaseDirectory, const QByteArray &encryptionKey, const QString &applicationVersion)
{
    const QString locale = QLocale::system().name();
    return QJsonObject{
        {QStringLiteral("@type"), QStringLiteral("setTdlibParameters")},
        {QStringLiteral("api_id"), OSTREL_TELEGRAM_API_ID},
        {QStringLiteral("api_hash"), QStringLiteral(OSTREL_TELEGRAM_API_HASH)},
        {QStringLiteral("database_directory"), databaseDirectory},
        {QStringLiteral("database_encryption_key"), QString::fromLatin1(encryptionKey.toBase64())},
        {QStringLiteral("use_message_database"), true},
        {QStringLiteral("use_secret_chats"), false},
        {QStringLiteral("system_language_code"), locale.section(QLatin1Char('_'), 0, 0)},
        {QStringLiteral("device_model"), QStringLiteral("Ostrel Desktop")},
        {QStringLiteral("system_version"), QSysInfo::prettyProductName()},
        // TDLib refuses an empty version.
        {QStringLiteral("application_version"), applicationVersion.isEmpty() ? QStringLiteral(OSTREL_VERSION) : applicationVersion},
    };
}

} // namespace ostrel
