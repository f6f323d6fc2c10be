#pragma once

#include "matrix/e2ee/sender_trust.h"
#include "matrix/events/room_event.h"

#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

// Why an "m.room.encrypted" event could not be read.
enum class DecryptionFailure {
    None,
    NotEncrypted,         // not an "m.room.encrypted" event
    UnsupportedAlgorithm, // not Megolm
    Malformed,            // the content or the plaintext lacks what it must hold
    MissingKey,           // no key for the session (yet)
    UnknownMessageIndex,  // the key held starts after this message
    Withheld,             // the sender declined to share the key
    Replayed,             // another event already used this message index
    WrongRoom,            // the plaintext belongs to another room
    SenderKeyMismatch,    // the event names another sender key than the session's
    BadCiphertext,        // the ciphertext fails authentication
};

// An encrypted room event as its plaintext: type and content are the
// plaintext's (with the clear "m.relates_to" kept), the rest is the
// encrypted event's.
struct DecryptedRoomEvent
{
    RoomEvent event;
    QString sessionId;
    quint32 messageIndex = 0;
    QString senderKey;
    SenderJudgement sender;
};

struct RoomDecryption
{
    DecryptionFailure failure = DecryptionFailure::None;
    std::optional<DecryptedRoomEvent> decrypted;
    QString withheldCode; // "m.unverified", "m.blacklisted", ... for Withheld

    bool isDecrypted() const { return decrypted.has_value(); }
    // A key that arrives later can still make the event readable.
    bool mayDecryptLater() const;
    // "unable to decrypt: missing key", ...; empty when decrypted.
    QString failureText() const;
    UnreadableReason unreadableReason() const;
};

} // namespace ostrel::matrix::e2ee
