#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel::matrix {

enum class RelationType { Annotation, Replace, Reference, Thread, Unknown };

// The "m.relates_to" of an event's content.
struct Relation
{
    RelationType type = RelationType::Unknown;
    QString typeName;      // "rel_type" as sent; empty for a bare reply
    QString eventId;       // the related event, for every "rel_type"
    QString key;           // the annotation key
    QString inReplyTo;     // "m.in_reply_to" "event_id"
};

// Where an event that this client sends stands. Events from the server are Sent.
enum class SendState { Sending, Sent, Failed };

// How a decrypted end-to-end encrypted event reached this client, judged by
// the device that sent it (never by the sender's other devices).
struct EncryptionInfo
{
    QString senderKey; // the Curve25519 key of the sending device
    QString deviceId;  // the sending device; empty when no device of the sender has the session's keys
    // Absent while nothing is known of the sender's devices, else whether
    // the sending device is verified.
    std::optional<bool> senderVerified;
};

// Why an "m.room.encrypted" event stays unread here.
enum class UnreadableReason {
    Unknown,         // decryption was not tried here
    MissingKey,      // the session's key has not arrived (it may still)
    Withheld,        // the sender declined to share the key with this device
    UnverifiedDevice,// ... because this device is not verified
    Damaged,         // malformed, replayed, of another room, or an unknown algorithm
};

// One room event (timeline or state) as plain values. Stripped state events
// of invites have no id and no time.
struct RoomEvent
{
    QString eventId;
    QString roomId;
    QString type;
    QString sender;
    qint64 originServerTs = 0;
    std::optional<QString> stateKey;
    QJsonObject content;
    QJsonObject unsignedData;
    // Top-level "redacts" of "m.room.redaction" in room versions before 11.
    QString redacts;
    SendState sendState = SendState::Sent;
    // Set on events decrypted here; an event that came in the clear (or is
    // still "m.room.encrypted") has none.
    std::optional<EncryptionInfo> encryption;
    // For an "m.room.encrypted" event that could not be decrypted here; not
    // stored (it is judged again when the event is read back).
    UnreadableReason unreadable = UnreadableReason::Unknown;
    // The JSON text the server sent for this event, kept from the sync that
    // brought it so that the store writes it as it came; empty when unknown.
    // Whoever changes the event's members from the server's clears it.
    QByteArray sourceJson;

    // Reads an event; missing members stay empty (never throws).
    static RoomEvent fromJson(const QJsonObject &json, const QString &roomId);
    QJsonObject toJson() const;
    // A copy that shares no memory with this event, for events kept long
    // after the sync that brought them: a shared copy would pin the parsing
    // thread's allocations around them. It leaves out the source text, which
    // only the sync's own write to the store needs.
    RoomEvent unsharedCopy() const;

    bool isState() const { return stateKey.has_value(); }
    // The server redacted it (its "unsigned" names the redaction).
    bool isRedacted() const;
    // The event a redaction removes ("content" "redacts", else the top-level one).
    QString redactedEventId() const;
    // The transaction id of an event this device sent.
    QString transactionId() const;
    std::optional<Relation> relation() const;
    QString msgtype() const;
    QString body() const;
};

// The event with its content reduced to what a redaction keeps, and the
// redaction recorded in "unsigned" "redacted_because".
RoomEvent redactedCopy(const RoomEvent &event, const RoomEvent &redaction);

} // namespace ostrel::matrix
