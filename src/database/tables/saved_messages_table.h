/*
 * Describes the "saved_messages" table to the sql layer. SavedMessage is what a read yields,
 * SavedMessagesCompanion carries the values of a write, and SavedMessages ties each SQL column
 * name to one member of both through pointers to members. A column is therefore spelled out in
 * four places, the row, the companion, its descriptor and the columns tuple, and these have to
 * change together.
 */
#pragma once

#include "database/sql/table.h"

namespace ostrel {

// One row of "saved_messages": a bookmarked message, copied so that it can be
// listed without its conversation.
struct SavedMessage
{
    QString eventId;
    QString roomId;
    // An optional member keeps "no value" apart from an empty string; the ids and both times are
    // not optional and are expected in every row.
    std::optional<QString> roomName;
    QString accountUserId;
    QString senderUserId;
    std::optional<QString> senderDisplayName;
    std::optional<QString> body;
    std::optional<QString> formattedBody;
    std::optional<QString> messageType;
    std::optional<QString> mediaUrl;
    std::optional<QString> mimetype;
    QDateTime originServerTs;
    QDateTime savedAt;

    // Compares savedAt too, so copies of one message that were saved at different times are not
    // equal.
    bool operator==(const SavedMessage &) const = default;
};

// Optional columns are wrapped twice: the Field tells whether a value was given at all, the
// optional inside it whether that value is present.
struct SavedMessagesCompanion
{
    sql::Field<QString> eventId;
    sql::Field<QString> roomId;
    sql::Field<std::optional<QString>> roomName;
    sql::Field<QString> accountUserId;
    sql::Field<QString> senderUserId;
    sql::Field<std::optional<QString>> senderDisplayName;
    sql::Field<std::optional<QString>> body;
    sql::Field<std::optional<QString>> formattedBody;
    sql::Field<std::optional<QString>> messageType;
    sql::Field<std::optional<QString>> mediaUrl;
    sql::Field<std::optional<QString>> mimetype;
    sql::Field<QDateTime> originServerTs;
    sql::Field<QDateTime> savedAt;
    // The primary key is the text event_id, so SQLite's integer row id is a value of its own. It
    // has no member in SavedMessage and no entry in the columns tuple.
    sql::Field<qint64> rowid;

    bool operator==(const SavedMessagesCompanion &) const = default;
};

struct SavedMessages
{
    using Row = SavedMessage;
    using Companion = SavedMessagesCompanion;
    static constexpr const char *tableName = "saved_messages";
    static constexpr const char *rowClass = "SavedMessage";

    static constexpr sql::Column<&SavedMessage::eventId, &SavedMessagesCompanion::eventId> eventId{.name = "event_id", .field = "eventId"};
    static constexpr sql::Column<&SavedMessage::roomId, &SavedMessagesCompanion::roomId> roomId{.name = "room_id", .field = "roomId"};
    static constexpr sql::Column<&SavedMessage::roomName, &SavedMessagesCompanion::roomName> roomName{
        .name = "room_name", .field = "roomName"};
    static constexpr sql::Column<&SavedMessage::accountUserId, &SavedMessagesCompanion::accountUserId> accountUserId{
        .name = "account_user_id", .field = "accountUserId"};
    static constexpr sql::Column<&SavedMessage::senderUserId, &SavedMessagesCompanion::senderUserId> senderUserId{
        .name = "sender_user_id", .field = "senderUserId"};
    static constexpr sql::Column<&SavedMessage::senderDisplayName, &SavedMessagesCompanion::senderDisplayName> senderDisplayName{
        .name = "sender_display_name", .field = "senderDisplayName"};
    static constexpr sql::Column<&SavedMessage::body, &SavedMessagesCompanion::body> body{.name = "body", .field = "body"};
    static constexpr sql::Column<&SavedMessage::formattedBody, &SavedMessagesCompanion::formattedBody> formattedBody{
        .name = "formatted_body", .field = "formattedBody"};
    static constexpr sql::Column<&SavedMessage::messageType, &SavedMessagesCompanion::messageType> messageType{
        .name = "message_type", .field = "messageType"};
    static constexpr sql::Column<&SavedMessage::mediaUrl, &SavedMessagesCompanion::mediaUrl> mediaUrl{
        .name = "media_url", .field = "mediaUrl"};
    static constexpr sql::Column<&SavedMessage::mimetype, &SavedMessagesCompanion::mimetype> mimetype{
        .name = "mimetype", .field = "mimetype"};
    static constexpr sql::Column<&SavedMessage::originServerTs, &SavedMessagesCompanion::originServerTs> originServerTs{
        .name = "origin_server_ts", .field = "originServerTs"};
    // The one column here with a default; the message's own time in origin_server_ts has none.
    static constexpr sql::Column<&SavedMessage::savedAt, &SavedMessagesCompanion::savedAt> savedAt{
        .name = "saved_at", .field = "savedAt", .defaultSql = sql::kCurrentTimeDefault};

    // Kept in the order of SavedMessage's members. A descriptor that is declared above but not
    // listed here is not part of the tuple.
    static constexpr auto columns = std::make_tuple(eventId, roomId, roomName, accountUserId, senderUserId, senderDisplayName, body,
                                                    formattedBody, messageType, mediaUrl, mimetype, originServerTs, savedAt);
    // The event id alone is the key, so an event has at most one row, whichever account saved it.
    static constexpr auto primaryKey = std::make_tuple(eventId);
};

} // namespace ostrel
