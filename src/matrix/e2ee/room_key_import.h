#pragma once

#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

class InboundGroupSessions;
struct DecryptedToDevice;

// A room's Megolm session.
struct GroupSessionRef
{
    QString roomId;
    QString sessionId;
};

// Takes the Megolm key of a decrypted "m.room_key" (from the device that
// made the session) or "m.forwarded_room_key" (handed on by another device of
// this user; kept marked as forwarded, and refused from anyone else).
// Returns the session when its key was kept, nothing when it was refused,
// malformed or no better than the key held.
std::optional<GroupSessionRef> importRoomKey(InboundGroupSessions &sessions, const DecryptedToDevice &event,
                                             const QString &ownUserId);

} // namespace ostrel::matrix::e2ee
