/*
 * Republishes a room's typing users as display names, leaving out the client's own user. The
 * constructor looks the room up once and reads its present state; later changes arrive through
 * typingChanged.
 */
#include "features/chat/presentation/providers/typing_users.h"

#include "matrix/rooms/room.h"

namespace ostrel {

TypingUsers::TypingUsers(std::shared_ptr<matrix::MatrixClient> client, const QString &roomId, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_room(m_client ? m_client->room(roomId) : nullptr)
{
    if (!m_room)
        return;
    connect(m_room, &matrix::Room::typingChanged, this, &TypingUsers::update);
    update();
}

void TypingUsers::update()
{
    QStringList names;
    for (const QString &userId : m_room->typingUserIds()) {
        if (userId != m_client->userId())
            names.append(m_room->memberDisplayName(userId));
    }
    // The user's own typing leaves the list equal, so nothing is signalled.
    if (names == m_names)
        return;
    m_names = names;
    Q_EMIT namesChanged();
}

} // namespace ostrel
