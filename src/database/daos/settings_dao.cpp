/*
 * Turns each settings call into a job for the database worker, with key and value moved into the
 * job because it can run after the call has returned. The one-off read and the watch share
 * settingQuery, so both give the same answer for a missing key.
 */
#include "database/daos/settings_dao.h"

namespace ostrel {

namespace {

auto settingQuery(QString key)
{
    return [key = std::move(key)](sql::SqlSession &session) -> std::optional<QString> {
        const auto row = session.selectSingle<AppSettings>({.where = {AppSettings::key.eq(key)}});
        return row ? std::optional(row->value) : std::nullopt;
    };
}

} // namespace

QCoro::Task<std::optional<QString>> SettingsDao::getSetting(QString key)
{
    return m_database.run(settingQuery(std::move(key)));
}

QCoro::Task<qint64> SettingsDao::setSetting(QString key, QString value)
{
    return m_database.run([setting = AppSettingsCompanion::insert(std::move(key), std::move(value))](sql::SqlSession &session) {
        return session.upsert<AppSettings>(setting);
    });
}

QCoro::Task<qint64> SettingsDao::deleteSetting(QString key)
{
    return m_database.run([key = std::move(key)](sql::SqlSession &session) {
        return session.remove<AppSettings>({AppSettings::key.eq(key)});
    });
}

QCoro::Task<QStringList> SettingsDao::keysWithPrefix(QString prefix)
{
    return m_database.run([prefix = std::move(prefix)](sql::SqlSession &session) {
        QStringList keys;
        // Comparing the leading characters with the bound prefix leaves _ and % without special
        // meaning: for "a_" the key "a_1" matches and "ab" does not, though LIKE would take both.
        const auto rows = session.select(QStringLiteral("SELECT key FROM app_settings WHERE substr(key, 1, length(?1)) = ?1 ORDER BY key"), {prefix});
        for (const auto &row : rows)
            keys.append(row.read<QString>("key"));
        return keys;
    });
}

std::unique_ptr<sql::Watch<std::optional<QString>>> SettingsDao::watchSetting(QString key)
{
    return sql::watch<std::optional<QString>>(m_database, {AppSettings::tableName}, settingQuery(std::move(key)));
}

} // namespace ostrel
