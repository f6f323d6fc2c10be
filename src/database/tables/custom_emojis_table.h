/*
 * Maps the images of emoji packs to SQL, each row tied to its pack by packId and naming a local
 * path and, optionally, an mxc URL. The key is an auto-increment id, so the companion has no rowid
 * field and presentValues compiles that step out. An insert needs packId, shortcode and localPath;
 * the other columns are nullable, have a default or are assigned by SQLite.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "custom_emojis": one image of a pack.
struct CustomEmojiRow
{
    qint64 id = 0;
    qint64 packId = 0;
    QString shortcode;
    QString localPath;
    std::optional<QString> mxcUrl;
    QString mimeType;
    // An unset size is stored as NULL, which stays distinct from a size of 0.
    std::optional<qint64> width;
    std::optional<qint64> height;
    QString usage;
    std::optional<qint64> telegramCustomEmojiId;

    bool operator==(const CustomEmojiRow &) const = default;
};

struct CustomEmojisCompanion
{
    // Leave this absent on insert to let SQLite assign the id; a present value is written as
    // given.
    sql::Field<qint64> id;
    sql::Field<qint64> packId;
    sql::Field<QString> shortcode;
    sql::Field<QString> localPath;
    sql::Field<std::optional<QString>> mxcUrl;
    sql::Field<QString> mimeType;
    sql::Field<std::optional<qint64>> width;
    sql::Field<std::optional<qint64>> height;
    sql::Field<QString> usage;
    sql::Field<std::optional<qint64>> telegramCustomEmojiId;

    bool operator==(const CustomEmojisCompanion &) const = default;
};

struct CustomEmojis
{
    using Row = CustomEmojiRow;
    using Companion = CustomEmojisCompanion;
    static constexpr const char *tableName = "custom_emojis";
    static constexpr const char *rowClass = "CustomEmojiRow";

    static constexpr sql::Column<&CustomEmojiRow::id, &CustomEmojisCompanion::id> id{.name = "id", .field = "id", .autoIncrementKey = true};
    // Declared but never enforced: the database leaves foreign keys off.
    static constexpr sql::Column<&CustomEmojiRow::packId, &CustomEmojisCompanion::packId> packId{
        .name = "pack_id", .field = "packId", .references = "emoji_packs (id)"};
    static constexpr sql::Column<&CustomEmojiRow::shortcode, &CustomEmojisCompanion::shortcode> shortcode{
        .name = "shortcode", .field = "shortcode"};
    static constexpr sql::Column<&CustomEmojiRow::localPath, &CustomEmojisCompanion::localPath> localPath{
        .name = "local_path", .field = "localPath"};
    static constexpr sql::Column<&CustomEmojiRow::mxcUrl, &CustomEmojisCompanion::mxcUrl> mxcUrl{.name = "mxc_url", .field = "mxcUrl"};
    static constexpr sql::Column<&CustomEmojiRow::mimeType, &CustomEmojisCompanion::mimeType> mimeType{
        .name = "mime_type", .field = "mimeType", .defaultSql = "'image/png'"};
    static constexpr sql::Column<&CustomEmojiRow::width, &CustomEmojisCompanion::width> width{.name = "width", .field = "width"};
    static constexpr sql::Column<&CustomEmojiRow::height, &CustomEmojisCompanion::height> height{.name = "height", .field = "height"};
    static constexpr sql::Column<&CustomEmojiRow::usage, &CustomEmojisCompanion::usage> usage{
        .name = "usage", .field = "usage", .defaultSql = "'both'"};
    // Telegram's id of an emoji imported from a Telegram custom-emoji set;
    // added by the upgrade to version 15.
    static constexpr sql::Column<&CustomEmojiRow::telegramCustomEmojiId, &CustomEmojisCompanion::telegramCustomEmojiId> telegramCustomEmojiId{
        .name = "telegram_custom_emoji_id", .field = "telegramCustomEmojiId"};

    // The Telegram id stands last because ALTER TABLE appends new columns at the end, so created
    // and upgraded tables share one column order.
    static constexpr auto columns = std::make_tuple(id, packId, shortcode, localPath, mxcUrl, mimeType, width, height, usage, telegramCustomEmojiId);
    // createTableSql does not use this tuple here: the id's own definition already says PRIMARY
    // KEY, and SQLite rejects a table with two such clauses.
    static constexpr auto primaryKey = std::make_tuple(id);
};

} // namespace ostrel
