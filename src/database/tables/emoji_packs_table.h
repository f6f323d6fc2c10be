/*
 * Maps emoji packs to SQL: a pack's name, its source and its place in the sort order. Rows of
 * custom_emojis refer to the id declared here. An insert needs just the name, as the other columns
 * are nullable, have a default or are assigned by SQLite.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "emoji_packs": a pack of custom emoji or stickers.
struct EmojiPackRow
{
    qint64 id = 0;
    QString name;
    std::optional<QString> avatarPath;
    QString source;
    std::optional<QString> sourceId;
    std::optional<QString> accountId;
    qint64 sortOrder = 0;
    QDateTime createdAt;

    bool operator==(const EmojiPackRow &) const = default;
};

struct EmojiPacksCompanion
{
    sql::Field<qint64> id;
    sql::Field<QString> name;
    sql::Field<std::optional<QString>> avatarPath;
    sql::Field<QString> source;
    sql::Field<std::optional<QString>> sourceId;
    sql::Field<std::optional<QString>> accountId;
    sql::Field<qint64> sortOrder;
    sql::Field<QDateTime> createdAt;

    bool operator==(const EmojiPacksCompanion &) const = default;
};

struct EmojiPacks
{
    using Row = EmojiPackRow;
    using Companion = EmojiPacksCompanion;
    static constexpr const char *tableName = "emoji_packs";
    static constexpr const char *rowClass = "EmojiPackRow";

    // AUTOINCREMENT does not hand out a deleted row's id again, so images left with an old packId
    // do not turn up in a pack that gets its id later.
    static constexpr sql::Column<&EmojiPackRow::id, &EmojiPacksCompanion::id> id{.name = "id", .field = "id", .autoIncrementKey = true};
    static constexpr sql::Column<&EmojiPackRow::name, &EmojiPacksCompanion::name> name{.name = "name", .field = "name"};
    static constexpr sql::Column<&EmojiPackRow::avatarPath, &EmojiPacksCompanion::avatarPath> avatarPath{
        .name = "avatar_path", .field = "avatarPath"};
    static constexpr sql::Column<&EmojiPackRow::source, &EmojiPacksCompanion::source> source{
        .name = "source", .field = "source", .defaultSql = "'matrix'"};
    static constexpr sql::Column<&EmojiPackRow::sourceId, &EmojiPacksCompanion::sourceId> sourceId{.name = "source_id", .field = "sourceId"};
    static constexpr sql::Column<&EmojiPackRow::accountId, &EmojiPacksCompanion::accountId> accountId{
        .name = "account_id", .field = "accountId"};
    // Packs inserted without a position all get 0, so sorting by this column alone leaves their
    // order among themselves open.
    static constexpr sql::Column<&EmojiPackRow::sortOrder, &EmojiPacksCompanion::sortOrder> sortOrder{
        .name = "sort_order", .field = "sortOrder", .defaultSql = "0"};
    static constexpr sql::Column<&EmojiPackRow::createdAt, &EmojiPacksCompanion::createdAt> createdAt{
        .name = "created_at", .field = "createdAt", .defaultSql = sql::kCurrentTimeDefault};

    // Keep this order in step with any hand-written select whose result goes to readRow, which
    // reads by position.
    static constexpr auto columns = std::make_tuple(id, name, avatarPath, source, sourceId, accountId, sortOrder, createdAt);
    static constexpr auto primaryKey = std::make_tuple(id);
};

} // namespace ostrel
