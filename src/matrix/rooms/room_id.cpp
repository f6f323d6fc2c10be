/*
 * Accepts a room id when either id-form check passes for the "!" sigil.
 */
#include "matrix/rooms/room_id.h"

#include "matrix/login/user_id.h"

namespace ostrel::matrix {

bool isValidRoomId(const QString &roomId)
{
    return hasServerScopedIdForm(u'!', roomId) || hasOpaqueIdForm(u'!', roomId);
}

} // namespace ostrel::matrix
