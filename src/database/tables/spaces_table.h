/*
 * Describes the "spaces" table with the same three parts as the other tables: a row struct for
 * reads, a companion for writes and a struct of column descriptors that links the two. Several
 * columns carry a default, written as SQL text, for inserts that leave them out. The integer id is
 * both the primary key and SQLite's row id.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "spaces": a saved room filter shown in the space list.
struct Space
{
    // The initialisers give the integers and the flag a defined value in a Space that was built by
    // hand and not read from the table.
    qint64 id = 0;
    QString name;
    QString icon;
    QString filterType;
    QString filterParams;
    std::optional<QString> accountId;
    qint64 sortOrder = 0;
    std::optional<QString> avatarPath;
    std::optional<QString> emoji;
    bool isDefault = false;

    bool operator==(const Space &) const = default;
};

// The id is the row id, so there is no separate rowid field.
struct SpacesCompanion
{
    sql::Field<qint64> id;
    sql::Field<QString> name;
    sql::Field<QString> icon;
    sql::Field<QString> filterType;
    sql::Field<QString> filterParams;
    sql::Field<std::optional<QString>> accountId;
    sql::Field<qint64> sortOrder;
    sql::Field<std::optional<QString>> avatarPath;
    sql::Field<std::optional<QString>> emoji;
    sql::Field<bool> isDefault;

    bool operator==(const SpacesCompanion &) const = default;
};

struct Spaces
{
    using Row = Space;
    using Companion = SpacesCompanion;
    static constexpr const char *tableName = "spaces";
    static constexpr const char *rowClass = "Space";

    // Marks the key as one that the database assigns, so a new space can be inserted without an
    // id.
    static constexpr sql::Column<&Space::id, &SpacesCompanion::id> id{.name = "id", .field = "id", .autoIncrementKey = true};
    static constexpr sql::Column<&Space::name, &SpacesCompanion::name> name{.name = "name", .field = "name"};
    // defaultSql is a piece of SQL, not a plain value: a text default needs its own single quotes
    // inside the C++ string, while a number such as the "0" of sort_order does not.
    static constexpr sql::Column<&Space::icon, &SpacesCompanion::icon> icon{.name = "icon", .field = "icon", .defaultSql = "'folder'"};
    static constexpr sql::Column<&Space::filterType, &SpacesCompanion::filterType> filterType{.name = "filter_type", .field = "filterType"};
    // Left out, the column holds the two characters {}, an empty JSON object, and not an empty
    // string.
    static constexpr sql::Column<&Space::filterParams, &SpacesCompanion::filterParams> filterParams{
        .name = "filter_params", .field = "filterParams", .defaultSql = "'{}'"};
    static constexpr sql::Column<&Space::accountId, &SpacesCompanion::accountId> accountId{.name = "account_id", .field = "accountId"};
    static constexpr sql::Column<&Space::sortOrder, &SpacesCompanion::sortOrder> sortOrder{
        .name = "sort_order", .field = "sortOrder", .defaultSql = "0"};
    static constexpr sql::Column<&Space::avatarPath, &SpacesCompanion::avatarPath> avatarPath{.name = "avatar_path", .field = "avatarPath"};
    static constexpr sql::Column<&Space::emoji, &SpacesCompanion::emoji> emoji{.name = "emoji", .field = "emoji"};
    // SQLite stores booleans as integers, so 0 is false here and agrees with the initialiser in
    // Space.
    static constexpr sql::Column<&Space::isDefault, &SpacesCompanion::isDefault> isDefault{
        .name = "is_default", .field = "isDefault", .defaultSql = "0"};

    static constexpr auto columns =
        std::make_tuple(id, name, icon, filterType, filterParams, accountId, sortOrder, avatarPath, emoji, isDefault);
    static constexpr auto primaryKey = std::make_tuple(id);
};

} // namespace ostrel
