/*
 * Stores settings as key-value pairs of plain text; table.h's templates derive the SQL and the row
 * conversions from the columns.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "app_settings": a text value under a text key.
struct AppSetting
{
    QString key;
    QString value;

    bool operator==(const AppSetting &) const = default;
};

struct AppSettingsCompanion
{
    sql::Field<QString> key;
    sql::Field<QString> value;
    sql::Field<qint64> rowid;

    // Sets both columns, as validateForInsert demands: neither is nullable or has a default.
    static AppSettingsCompanion insert(QString key, QString value) { return {.key = std::move(key), .value = std::move(value)}; }

    bool operator==(const AppSettingsCompanion &) const = default;
};

struct AppSettings
{
    using Row = AppSetting;
    using Companion = AppSettingsCompanion;
    static constexpr const char *tableName = "app_settings";
    static constexpr const char *rowClass = "AppSetting";

    static constexpr sql::Column<&AppSetting::key, &AppSettingsCompanion::key> key{.name = "key", .field = "key"};
    static constexpr sql::Column<&AppSetting::value, &AppSettingsCompanion::value> value{.name = "value", .field = "value"};

    static constexpr auto columns = std::make_tuple(key, value);
    // A key occurs once, so a plain insert of an existing key fails instead of replacing its
    // value.
    static constexpr auto primaryKey = std::make_tuple(key);
};

} // namespace ostrel
