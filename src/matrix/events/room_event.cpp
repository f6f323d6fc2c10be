/*
 * Turns the JSON of a Matrix room event into a plain RoomEvent and back, and answers questions
 * about it from its content and unsigned data. fromJson and toJson share the key constants below,
 * so a member is read and written under the same name. Readers such as relation() and body() look
 * into the stored JSON when called and give empty values for absent or wrongly typed members.
 * unsharedCopy and redactedCopy leave their source event unchanged, and both drop the source text
 * from the copy.
 */
#include "matrix/events/room_event.h"

#include <QJsonArray>
#include <QStringList>

namespace ostrel::matrix {

namespace {

const QString kEventId = QStringLiteral("event_id");
const QString kType = QStringLiteral("type");
const QString kSender = QStringLiteral("sender");
const QString kTs = QStringLiteral("origin_server_ts");
const QString kStateKey = QStringLiteral("state_key");
const QString kContent = QStringLiteral("content");
const QString kUnsigned = QStringLiteral("unsigned");
const QString kRedacts = QStringLiteral("redacts");
const QString kRoomId = QStringLiteral("room_id");

RelationType relationTypeOf(const QString &name)
{
    if (name == QLatin1String("m.annotation"))
        return RelationType::Annotation;
    if (name == QLatin1String("m.replace"))
        return RelationType::Replace;
    if (name == QLatin1String("m.reference"))
        return RelationType::Reference;
    if (name == QLatin1String("m.thread"))
        return RelationType::Thread;
    return RelationType::Unknown;
}

// The content keys a redaction keeps, by event type (room version 11 rules).
QStringList keptContentKeys(const QString &type)
{
    if (type == QLatin1String("m.room.member"))
        return {QStringLiteral("membership"), QStringLiteral("join_authorised_via_users_server")};
    if (type == QLatin1String("m.room.join_rules"))
        return {QStringLiteral("join_rule"), QStringLiteral("allow")};
    if (type == QLatin1String("m.room.power_levels"))
        return {QStringLiteral("ban"), QStringLiteral("events"), QStringLiteral("events_default"),
                QStringLiteral("invite"), QStringLiteral("kick"), QStringLiteral("redact"),
                QStringLiteral("state_default"), QStringLiteral("users"), QStringLiteral("users_default")};
    if (type == QLatin1String("m.room.history_visibility"))
        return {QStringLiteral("history_visibility")};
    if (type == QLatin1String("m.room.redaction"))
        return {QStringLiteral("redacts")};
    // Other types, "m.room.message" among them, keep no content at all. "m.room.create" would land
    // here too, so redactedCopy has to test for it first.
    return {};
}

// Copying a QString only raises a reference count; building it from its characters forces a new
// allocation. The null check keeps a null string null, where the constructor would make it empty
// but not null.
QString unsharedString(const QString &text)
{
    return text.isNull() ? QString() : QString(text.constData(), text.size());
}

QJsonObject unsharedObject(const QJsonObject &object);

QJsonValue unsharedValue(const QJsonValue &value)
{
    if (value.isObject())
        return unsharedObject(value.toObject());
    if (!value.isArray())
        return value; // a string or number is copied into its new container
    QJsonArray copy;
    for (const QJsonValue &element : value.toArray())
        copy.append(unsharedValue(element));
    return copy;
}

// Rebuilds the containers level by level, with recursion as deep as the JSON nests: {"a": {"b":
// [1]}} gets a new outer object, a new inner object and a new array.
QJsonObject unsharedObject(const QJsonObject &object)
{
    QJsonObject copy;
    for (auto member = object.begin(); member != object.end(); ++member)
        copy.insert(member.key(), unsharedValue(member.value()));
    return copy;
}

} // namespace

RoomEvent RoomEvent::fromJson(const QJsonObject &json, const QString &roomId)
{
    RoomEvent event;
    event.eventId = json.value(kEventId).toString();
    const QString ownRoomId = json.value(kRoomId).toString();
    event.roomId = ownRoomId.isEmpty() ? roomId : ownRoomId;
    event.type = json.value(kType).toString();
    event.sender = json.value(kSender).toString();
    // A missing or non-integral time becomes 0, which toJson takes as no time and leaves out.
    event.originServerTs = json.value(kTs).toInteger();
    const QJsonValue stateKey = json.value(kStateKey);
    // An empty state key still makes a state event: "state_key": "" sets the optional to an empty
    // string and isState() is true, while an absent key leaves it unset.
    if (stateKey.isString())
        event.stateKey = stateKey.toString();
    event.content = json.value(kContent).toObject();
    event.unsignedData = json.value(kUnsigned).toObject();
    event.redacts = json.value(kRedacts).toString();
    return event;
}

RoomEvent RoomEvent::unsharedCopy() const
{
    // The plain copy brings along the time, the send state and the unreadable reason. A new string
    // or JSON member needs its own line below, or it stays shared.
    RoomEvent copy = *this;
    copy.eventId = unsharedString(eventId);
    copy.roomId = unsharedString(roomId);
    copy.type = unsharedString(type);
    copy.sender = unsharedString(sender);
    if (stateKey)
        copy.stateKey = unsharedString(*stateKey);
    copy.content = unsharedObject(content);
    copy.unsignedData = unsharedObject(unsignedData);
    copy.redacts = unsharedString(redacts);
    if (encryption)
        copy.encryption = EncryptionInfo{unsharedString(encryption->senderKey), unsharedString(encryption->deviceId),
                                         encryption->senderVerified};
    copy.sourceJson.clear();
    return copy;
}

QJsonObject RoomEvent::toJson() const
{
    QJsonObject json{{kType, type}, {kContent, content}};
    if (!eventId.isEmpty())
        json.insert(kEventId, eventId);
    if (!roomId.isEmpty())
        json.insert(kRoomId, roomId);
    if (!sender.isEmpty())
        json.insert(kSender, sender);
    if (originServerTs != 0)
        json.insert(kTs, originServerTs);
    // Tested for presence, not emptiness, since dropping an empty state key would make a state
    // event read back as one that is not.
    if (stateKey)
        json.insert(kStateKey, *stateKey);
    if (!unsignedData.isEmpty())
        json.insert(kUnsigned, unsignedData);
    if (!redacts.isEmpty())
        json.insert(kRedacts, redacts);
    return json;
}

bool RoomEvent::isRedacted() const
{
    return unsignedData.contains(QLatin1String("redacted_because"));
}

QString RoomEvent::redactedEventId() const
{
    const QString inContent = content.value(kRedacts).toString();
    return inContent.isEmpty() ? redacts : inContent;
}

QString RoomEvent::transactionId() const
{
    return unsignedData.value(QLatin1String("transaction_id")).toString();
}

std::optional<Relation> RoomEvent::relation() const
{
    const QJsonValue value = content.value(QLatin1String("m.relates_to"));
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject relatesTo = value.toObject();
    Relation relation;
    relation.typeName = relatesTo.value(QLatin1String("rel_type")).toString();
    relation.type = relationTypeOf(relation.typeName);
    relation.eventId = relatesTo.value(kEventId).toString();
    relation.key = relatesTo.value(QLatin1String("key")).toString();
    // toObject() on an absent value gives an empty object, so the chain ends in an empty string. A
    // bare reply {"m.in_reply_to": {"event_id": "$a"}} gives type Unknown, an empty eventId and
    // inReplyTo "$a".
    relation.inReplyTo = relatesTo.value(QLatin1String("m.in_reply_to")).toObject().value(kEventId).toString();
    return relation;
}

QString RoomEvent::msgtype() const
{
    return content.value(QLatin1String("msgtype")).toString();
}

QString RoomEvent::body() const
{
    return content.value(QLatin1String("body")).toString();
}

RoomEvent redactedCopy(const RoomEvent &event, const RoomEvent &redaction)
{
    RoomEvent redacted = event;
    // The source text still holds the unredacted content, and the store would write it as it came.
    redacted.sourceJson.clear();
    if (event.type != QLatin1String("m.room.create")) {
        QJsonObject kept;
        // A member event with "membership" and "displayname" keeps only "membership"; listed keys
        // that the content lacks are not added.
        for (const QString &key : keptContentKeys(event.type)) {
            if (event.content.contains(key))
                kept.insert(key, event.content.value(key));
        }
        redacted.content = kept;
    }
    // Replaces the earlier unsigned data whole, so transactionId() of the copy is empty.
    redacted.unsignedData = QJsonObject{{QStringLiteral("redacted_because"), redaction.toJson()}};
    return redacted;
}

} // namespace ostrel::matrix
