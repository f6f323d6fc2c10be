/*
 * Maps cached message events to SQL, with the sender, the body in several forms and the event's
 * times. The table struct ties each row field to its companion field, and the templates in table.h
 * use those pairs to create the table, read rows and collect values to write. Fields typed
 * std::optional become nullable columns that an insert may leave out.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "cached_messages": a Matrix message event the index has seen.
struct CachedMessage
{
    QString eventId;
    QString roomId;
    QString accountUserId;
    QString senderUserId;
    std::optional<QString> senderDisplayName;
    QString type;
    std::optional<QString> messageType;
    std::optional<QString> body;
    std::optional<QString> formattedBody;
    std::optional<QString> contentJson;
    // Has no SQL default, unlike cachedAt, so the writer must supply it.
    QDateTime originServerTs;
    bool isEncrypted = false;
    QDateTime cachedAt;

    // cachedAt takes part too, so the same event cached at two different times compares unequal.
    bool operator==(const CachedMessage &) const = default;
};

// An insert has to set eventId, roomId, accountUserId, senderUserId, type and originServerTs, the
// columns for which requiredOnInsert() is true.
struct CachedMessagesCompanion
{
    sql::Field<QString> eventId;
    sql::Field<QString> roomId;
    sql::Field<QString> accountUserId;
    sql::Field<QString> senderUserId;
    sql::Field<std::optional<QString>> senderDisplayName;
    sql::Field<QString> type;
    sql::Field<std::optional<QString>> messageType;
    sql::Field<std::optional<QString>> body;
    sql::Field<std::optional<QString>> formattedBody;
    sql::Field<std::optional<QString>> contentJson;
    sql::Field<QDateTime> originServerTs;
    sql::Field<bool> isEncrypted;
    sql::Field<QDateTime> cachedAt;
    sql::Field<qint64> rowid;

    bool operator==(const CachedMessagesCompanion &) const = default;
};

struct CachedMessages
{
    using Row = CachedMessage;
    using Companion = CachedMessagesCompanion;
    static constexpr const char *tableName = "cached_messages";
    static constexpr const char *rowClass = "CachedMessage";

    static constexpr sql::Column<&CachedMessage::eventId, &CachedMessagesCompanion::eventId> eventId{.name = "event_id", .field = "eventId"};
    static constexpr sql::Column<&CachedMessage::roomId, &CachedMessagesCompanion::roomId> roomId{.name = "room_id", .field = "roomId"};
    static constexpr sql::Column<&CachedMessage::accountUserId, &CachedMessagesCompanion::accountUserId> accountUserId{
        .name = "account_user_id", .field = "accountUserId"};
    static constexpr sql::Column<&CachedMessage::senderUserId, &CachedMessagesCompanion::senderUserId> senderUserId{
        .name = "sender_user_id", .field = "senderUserId"};
    static constexpr sql::Column<&CachedMessage::senderDisplayName, &CachedMessagesCompanion::senderDisplayName> senderDisplayName{
        .name = "sender_display_name", .field = "senderDisplayName"};
    static constexpr sql::Column<&CachedMessage::type, &CachedMessagesCompanion::type> type{.name = "type", .field = "type"};
    static constexpr sql::Column<&CachedMessage::messageType, &CachedMessagesCompanion::messageType> messageType{
        .name = "message_type", .field = "messageType"};
    static constexpr sql::Column<&CachedMessage::body, &CachedMessagesCompanion::body> body{.name = "body", .field = "body"};
    static constexpr sql::Column<&CachedMessage::formattedBody, &CachedMessagesCompanion::formattedBody> formattedBody{
        .name = "formatted_body", .field = "formattedBody"};
    static constexpr sql::Column<&CachedMessage::contentJson, &CachedMessagesCompanion::contentJson> contentJson{
        .name = "content_json", .field = "contentJson"};
    static constexpr sql::Column<&CachedMessage::originServerTs, &CachedMessagesCompanion::originServerTs> originServerTs{
        .name = "origin_server_ts", .field = "originServerTs"};
    // As a bool column it also gets a CHECK, so the definition ends in NOT NULL DEFAULT 0 CHECK
    // ("is_encrypted" IN (0, 1)).
    static constexpr sql::Column<&CachedMessage::isEncrypted, &CachedMessagesCompanion::isEncrypted> isEncrypted{
        .name = "is_encrypted", .field = "isEncrypted", .defaultSql = "0"};
    // SQLite applies this default on insert alone; an update that does not name the column keeps
    // the old time.
    static constexpr sql::Column<&CachedMessage::cachedAt, &CachedMessagesCompanion::cachedAt> cachedAt{
        .name = "cached_at", .field = "cachedAt", .defaultSql = sql::kCurrentTimeDefault};

    // The position here is the index readRow uses: eventId is read from 0 and cachedAt from 12. A
    // select must therefore list its columns in this same order.
    static constexpr auto columns = std::make_tuple(eventId, roomId, accountUserId, senderUserId, senderDisplayName, type, messageType,
                                                    body, formattedBody, contentJson, originServerTs, isEncrypted, cachedAt);
    // accountUserId is not part of the key, so an event seen by two accounts has one row, not one
    // for each.
    static constexpr auto primaryKey = std::make_tuple(eventId);
};

} // namespace ostrel
