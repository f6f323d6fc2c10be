#pragma once

#include <QString>

namespace ostrel::matrix {

// Whether `roomId` has the form of a Matrix room id: "!", an opaque id and
// ":" with the server's name (hasServerScopedIdForm), or, as the ids of later
// room versions are, "!" and the opaque id alone. A room the server names
// otherwise is none of this client's: the program's other networks have room
// ids of their own, which a server must not be able to take.
bool isValidRoomId(const QString &roomId);

} // namespace ostrel::matrix
