/*
 * Maps per-account room summaries to SQL: names, counters, the last message and flags. The row
 * struct holds values as read, the companion holds values to write, and each column of the table
 * struct joins one member of both. An insert needs just accountUserId and roomId, since the other
 * columns are nullable or have a default. The templates in table.h do the conversions by walking
 * the columns tuple.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "cached_room_meta": a room's summary as one account saw it.
// Only created with the schema and emptied by the account purge.
struct CachedRoomMetaData
{
    QString accountUserId;
    QString roomId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    std::optional<QString> topic;
    // The initial 0 of both counters equals their SQL default, so a fresh struct agrees with a row
    // inserted without them.
    qint64 unreadCount = 0;
    qint64 highlightCount = 0;
    std::optional<QString> lastMessageBody;
    std::optional<QString> lastMessageSender;
    // When unset, rowToJson writes a JSON null; when set, it writes milliseconds since the epoch.
    std::optional<QDateTime> lastMessageTimestamp;
    bool isDirect = false;
    bool isEncrypted = false;
    QDateTime updatedAt;

    bool operator==(const CachedRoomMetaData &) const = default;
};

struct CachedRoomMetaCompanion
{
    sql::Field<QString> accountUserId;
    sql::Field<QString> roomId;
    sql::Field<std::optional<QString>> displayName;
    sql::Field<std::optional<QString>> avatarUrl;
    sql::Field<std::optional<QString>> topic;
    sql::Field<qint64> unreadCount;
    sql::Field<qint64> highlightCount;
    sql::Field<std::optional<QString>> lastMessageBody;
    sql::Field<std::optional<QString>> lastMessageSender;
    sql::Field<std::optional<QDateTime>> lastMessageTimestamp;
    sql::Field<bool> isDirect;
    sql::Field<bool> isEncrypted;
    sql::Field<QDateTime> updatedAt;
    sql::Field<qint64> rowid;

    bool operator==(const CachedRoomMetaCompanion &) const = default;
};

struct CachedRoomMeta
{
    using Row = CachedRoomMetaData;
    using Companion = CachedRoomMetaCompanion;
    static constexpr const char *tableName = "cached_room_meta";
    // rowToString starts with this text, so it follows the name of the row struct and not that of
    // the table struct.
    static constexpr const char *rowClass = "CachedRoomMetaData";

    static constexpr sql::Column<&CachedRoomMetaData::accountUserId, &CachedRoomMetaCompanion::accountUserId> accountUserId{
        .name = "account_user_id", .field = "accountUserId"};
    static constexpr sql::Column<&CachedRoomMetaData::roomId, &CachedRoomMetaCompanion::roomId> roomId{.name = "room_id", .field = "roomId"};
    static constexpr sql::Column<&CachedRoomMetaData::displayName, &CachedRoomMetaCompanion::displayName> displayName{
        .name = "display_name", .field = "displayName"};
    static constexpr sql::Column<&CachedRoomMetaData::avatarUrl, &CachedRoomMetaCompanion::avatarUrl> avatarUrl{
        .name = "avatar_url", .field = "avatarUrl"};
    static constexpr sql::Column<&CachedRoomMetaData::topic, &CachedRoomMetaCompanion::topic> topic{.name = "topic", .field = "topic"};
    // The default makes requiredOnInsert() false although the column is NOT NULL; an absent field
    // is stored as 0, not as NULL.
    static constexpr sql::Column<&CachedRoomMetaData::unreadCount, &CachedRoomMetaCompanion::unreadCount> unreadCount{
        .name = "unread_count", .field = "unreadCount", .defaultSql = "0"};
    static constexpr sql::Column<&CachedRoomMetaData::highlightCount, &CachedRoomMetaCompanion::highlightCount> highlightCount{
        .name = "highlight_count", .field = "highlightCount", .defaultSql = "0"};
    static constexpr sql::Column<&CachedRoomMetaData::lastMessageBody, &CachedRoomMetaCompanion::lastMessageBody> lastMessageBody{
        .name = "last_message_body", .field = "lastMessageBody"};
    static constexpr sql::Column<&CachedRoomMetaData::lastMessageSender, &CachedRoomMetaCompanion::lastMessageSender> lastMessageSender{
        .name = "last_message_sender", .field = "lastMessageSender"};
    static constexpr sql::Column<&CachedRoomMetaData::lastMessageTimestamp, &CachedRoomMetaCompanion::lastMessageTimestamp>
        lastMessageTimestamp{.name = "last_message_timestamp", .field = "lastMessageTimestamp"};
    static constexpr sql::Column<&CachedRoomMetaData::isDirect, &CachedRoomMetaCompanion::isDirect> isDirect{
        .name = "is_direct", .field = "isDirect", .defaultSql = "0"};
    static constexpr sql::Column<&CachedRoomMetaData::isEncrypted, &CachedRoomMetaCompanion::isEncrypted> isEncrypted{
        .name = "is_encrypted", .field = "isEncrypted", .defaultSql = "0"};
    // The default gives the time of the insert. A later update has to set updatedAt itself, or the
    // old time stays. SQLite also refuses to add a column with an expression default like this one
    // to a table that already has rows.
    static constexpr sql::Column<&CachedRoomMetaData::updatedAt, &CachedRoomMetaCompanion::updatedAt> updatedAt{
        .name = "updated_at", .field = "updatedAt", .defaultSql = sql::kCurrentTimeDefault};

    // The column constants must be declared above this tuple, because its initializer copies them.
    static constexpr auto columns =
        std::make_tuple(accountUserId, roomId, displayName, avatarUrl, topic, unreadCount, highlightCount, lastMessageBody,
                        lastMessageSender, lastMessageTimestamp, isDirect, isEncrypted, updatedAt);
    // With no auto-increment column, createTableSql appends PRIMARY KEY ("account_user_id",
    // "room_id"). The same room can thus have a row for each account, and since the account comes
    // first, SQLite can use the key's index to find all rows of one account.
    static constexpr auto primaryKey = std::make_tuple(accountUserId, roomId);
};

} // namespace ostrel
