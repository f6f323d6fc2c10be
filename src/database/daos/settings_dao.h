#pragma once

#include "database/sql/watch.h"
#include "database/tables/app_settings_table.h"

namespace ostrel {

// Single-key reads and writes of "app_settings". Keys compare exactly.
class SettingsDao
{
public:
    explicit SettingsDao(sql::SqlDatabase &database) : m_database(database) {}

    // The stored text of `key`, or nothing when the key is absent.
    QCoro::Task<std::optional<QString>> getSetting(QString key);

    // Stores `value` under `key` (an upsert on the key). Returns the row id.
    QCoro::Task<qint64> setSetting(QString key, QString value);

    // Returns the number of rows deleted (0 or 1).
    QCoro::Task<qint64> deleteSetting(QString key);

    // Every stored key that begins with `prefix` (compared exactly, no
    // pattern characters), in key order.
    QCoro::Task<QStringList> keysWithPrefix(QString prefix);

    // getSetting, watched: re-emits after every write to app_settings, any
    // key's included.
    std::unique_ptr<sql::Watch<std::optional<QString>>> watchSetting(QString key);

private:
    sql::SqlDatabase &m_database;
};

} // namespace ostrel
