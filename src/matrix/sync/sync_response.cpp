/*
 * Reads parsed sync JSON into plain values, section by section. parseSyncResponse walks the whole
 * answer and calls one reader for each joined, invited or left room; those readers also work alone
 * on a single room's object. Qt's JSON conversions give the tolerance: a missing member or one of
 * the wrong type becomes an empty object, array or string, zero or false, so that of all members
 * only the token is demanded here. Where "not sent" must differ from empty or zero, the field is
 * optional and is set only when its value is there.
 */
#include "matrix/sync/sync_response.h"

#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room_id.h"

#include <QJsonArray>

namespace ostrel::matrix {

namespace {

// Goes two levels down: for the key "state" it returns the array at state.events, and an empty
// array when either level is missing or of the wrong type.
QJsonArray eventsOf(const QJsonObject &section, QLatin1String key)
{
    return section.value(key).toObject().value(QLatin1String("events")).toArray();
}

// The room id is passed in because a sync answer gives it as the key above the events, not inside
// each one.
QList<RoomEvent> roomEvents(const QJsonArray &array, const QString &roomId)
{
    QList<RoomEvent> events;
    events.reserve(array.size());
    for (const QJsonValue &value : array) {
        // The scan for source texts lists objects only, and attachSources pairs the two lists by
        // position, so this has to skip the same entries.
        if (value.isObject())
            events.append(RoomEvent::fromJson(value.toObject(), roomId));
    }
    return events;
}

QList<AccountDataEvent> accountDataEvents(const QJsonArray &array)
{
    QList<AccountDataEvent> events;
    for (const QJsonValue &value : array) {
        const QJsonObject event = value.toObject();
        const QString type = event.value(QLatin1String("type")).toString();
        // Also drops entries that are not objects: they read as an empty object and so have no
        // type.
        if (!type.isEmpty())
            events.append({type, event.value(QLatin1String("content")).toObject()});
    }
    return events;
}

// "m.receipt" content: event id -> receipt type -> user id -> {ts, thread_id}.
void appendReceipts(const QJsonObject &content, QList<Receipt> &receipts)
{
    // Each level that is not an object reads as empty and adds nothing.
    for (auto event = content.begin(); event != content.end(); ++event) {
        const QJsonObject byType = event.value().toObject();
        for (auto type = byType.begin(); type != byType.end(); ++type) {
            const QJsonObject byUser = type.value().toObject();
            for (auto user = byUser.begin(); user != byUser.end(); ++user) {
                const QJsonObject info = user.value().toObject();
                // The values follow the member order of Receipt, which puts the user before the
                // type although the JSON nests them the other way. {"$e": {"m.read": {"@u": {"ts":
                // 5}}}} becomes event "$e", user "@u", type "m.read", an empty thread and
                // timestamp 5.
                receipts.append({event.key(), user.key(), type.key(),
                                 info.value(QLatin1String("thread_id")).toString(),
                                 info.value(QLatin1String("ts")).toInteger()});
            }
        }
    }
}

void readEphemeral(const QJsonArray &events, JoinedRoomUpdate &update)
{
    for (const QJsonValue &value : events) {
        const QJsonObject event = value.toObject();
        const QString type = event.value(QLatin1String("type")).toString();
        const QJsonObject content = event.value(QLatin1String("content")).toObject();
        if (type == QLatin1String("m.typing")) {
            QStringList users;
            for (const QJsonValue &user : content.value(QLatin1String("user_ids")).toArray())
                users.append(user.toString());
            // A later typing event replaces the list, while receipts add up over events. An empty
            // list is set too: it says that nobody is typing, whereas an unset one says that no
            // typing event came.
            update.typingUserIds = users;
        } else if (type == QLatin1String("m.receipt")) {
            appendReceipts(content, update.receipts);
        }
    }
}

std::optional<qint64> optionalInteger(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    // Tells a sent zero from nothing sent: 0 gives 0, while a missing member or the string "5"
    // gives no value.
    return value.isDouble() ? std::optional<qint64>(value.toInteger()) : std::nullopt;
}

RoomSummaryUpdate readSummary(const QJsonObject &summary)
{
    RoomSummaryUpdate update;
    const QJsonValue heroes = summary.value(QLatin1String("m.heroes"));
    // An empty array sets an empty list; without an array the heroes stay unset, which means
    // unchanged.
    if (heroes.isArray()) {
        QStringList ids;
        for (const QJsonValue &hero : heroes.toArray())
            ids.append(hero.toString());
        update.heroes = ids;
    }
    update.joinedMemberCount = optionalInteger(summary, QLatin1String("m.joined_member_count"));
    update.invitedMemberCount = optionalInteger(summary, QLatin1String("m.invited_member_count"));
    return update;
}

} // namespace

PresenceEvent presenceFromContent(const QString &userId, const QJsonObject &content)
{
    // -500 becomes 0, 500 stays 500, and a missing value stays unset.
    std::optional<qint64> lastActiveAgo = optionalInteger(content, QLatin1String("last_active_ago"));
    // A time in the future (a clock ahead of ours) means active just now.
    if (lastActiveAgo && *lastActiveAgo < 0)
        lastActiveAgo = 0;
    return {userId, content.value(QLatin1String("presence")).toString(), lastActiveAgo,
            content.value(QLatin1String("status_msg")).toString(), content.value(QLatin1String("currently_active")).toBool()};
}

JoinedRoomUpdate parseJoinedRoom(const QString &roomId, const QJsonObject &room)
{
    JoinedRoomUpdate update;
    update.roomId = roomId;
    update.state = roomEvents(eventsOf(room, QLatin1String("state")), roomId);
    const QJsonObject timeline = room.value(QLatin1String("timeline")).toObject();
    update.timeline = roomEvents(timeline.value(QLatin1String("events")).toArray(), roomId);
    update.limited = timeline.value(QLatin1String("limited")).toBool();
    update.prevBatch = timeline.value(QLatin1String("prev_batch")).toString();
    readEphemeral(eventsOf(room, QLatin1String("ephemeral")), update);
    update.accountData = accountDataEvents(eventsOf(room, QLatin1String("account_data")));
    const QJsonValue counts = room.value(QLatin1String("unread_notifications"));
    // Once the object is there, a count missing from it reads as 0: {"notification_count": 3}
    // gives 3 and 0. Without the object the counts stay unset, so that a reader can tell "no news"
    // from "nothing unread".
    if (counts.isObject()) {
        const QJsonObject object = counts.toObject();
        update.unreadCounts = UnreadCounts{object.value(QLatin1String("notification_count")).toInteger(),
                                           object.value(QLatin1String("highlight_count")).toInteger()};
    }
    // A missing summary reads as an empty object, which leaves its three members unset.
    update.summary = readSummary(room.value(QLatin1String("summary")).toObject());
    return update;
}

InvitedRoomUpdate parseInvitedRoom(const QString &roomId, const QJsonObject &room)
{
    return {roomId, roomEvents(eventsOf(room, QLatin1String("invite_state")), roomId)};
}

LeftRoomUpdate parseLeftRoom(const QString &roomId, const QJsonObject &room)
{
    // Only the events of a left room's timeline are taken; "limited" and "prev_batch" are not
    // carried.
    return {roomId, roomEvents(eventsOf(room, QLatin1String("state")), roomId),
            roomEvents(eventsOf(room, QLatin1String("timeline")), roomId)};
}

SyncResponse parseSyncResponse(const QJsonObject &json)
{
    SyncResponse response;
    response.nextBatch = json.value(QLatin1String("next_batch")).toString();
    // A token that is not a string reads as empty and is refused as well. An empty one must not
    // get through, because SyncLoop takes an empty token for a first sync.
    if (response.nextBatch.isEmpty())
        throw MatrixError::parse(QStringLiteral("the sync answer has no \"next_batch\""));
    const QJsonObject rooms = json.value(QLatin1String("rooms")).toObject();
    const QJsonObject joined = rooms.value(QLatin1String("join")).toObject();
    // QJsonObject gives its keys sorted, not in the order sent, and orderAsParsed in the parser
    // reproduces this order. When the parser passes an answer without "rooms", the three room
    // loops find nothing and it adds the rooms itself.
    for (auto room = joined.begin(); room != joined.end(); ++room) {
        if (isValidRoomId(room.key()))
            response.joined.append(parseJoinedRoom(room.key(), room.value().toObject()));
    }
    const QJsonObject invited = rooms.value(QLatin1String("invite")).toObject();
    for (auto room = invited.begin(); room != invited.end(); ++room) {
        if (isValidRoomId(room.key()))
            response.invited.append(parseInvitedRoom(room.key(), room.value().toObject()));
    }
    const QJsonObject left = rooms.value(QLatin1String("leave")).toObject();
    for (auto room = left.begin(); room != left.end(); ++room) {
        if (isValidRoomId(room.key()))
            response.left.append(parseLeftRoom(room.key(), room.value().toObject()));
    }
    response.accountData = accountDataEvents(eventsOf(json, QLatin1String("account_data")));
    for (const QJsonValue &value : eventsOf(json, QLatin1String("presence"))) {
        const QJsonObject event = value.toObject();
        // The user of a presence event is its sender; a missing sender gives an empty user id, and
        // the event is still kept.
        response.presence.append(presenceFromContent(event.value(QLatin1String("sender")).toString(),
                                                     event.value(QLatin1String("content")).toObject()));
    }
    for (const QJsonValue &event : eventsOf(json, QLatin1String("to_device")))
        response.toDevice.append(event.toObject());
    response.deviceLists = json.value(QLatin1String("device_lists")).toObject();
    response.oneTimeKeysCounts = json.value(QLatin1String("device_one_time_keys_count")).toObject();
    const QJsonValue fallbackTypes = json.value(QLatin1String("device_unused_fallback_key_types"));
    // An empty array is passed on as an empty list, which differs from unset: it says that no type
    // has an unused fallback key.
    if (fallbackTypes.isArray()) {
        QStringList types;
        for (const QJsonValue &type : fallbackTypes.toArray())
            types.append(type.toString());
        response.unusedFallbackKeyTypes = types;
    }
    return response;
}

} // namespace ostrel::matrix
