/*
 * Turns administrative actions on one room into requests made through room_requests, using the
 * context's transport and the room's id. The named setters build the content of one state event
 * and pass it to setState, while the calls that change another user's membership differ only in
 * the action they name. These all hand back the request's own task. loadMembers and setAccountData
 * are coroutines instead, because they have work left once the server has answered: they bring the
 * local room up to date.
 */
#include "matrix/rooms/room_admin.h"

#include "matrix/api/room_requests.h"
#include "matrix/client/client_context.h"
#include "matrix/rooms/room.h"

#include <QJsonArray>
#include <QPointer>

namespace ostrel::matrix {

RoomAdmin::RoomAdmin(Room &room, ClientContext &context)
    : m_room(room)
    , m_context(context)
{
}

QCoro::Task<QString> RoomAdmin::setState(QString type, QString stateKey, QJsonObject content)
{
    return room_requests::sendState(m_context.transport, m_room.id(), type, stateKey, content);
}

QCoro::Task<QString> RoomAdmin::setName(QString name)
{
    return setState(QStringLiteral("m.room.name"), QString(), QJsonObject{{QStringLiteral("name"), name}});
}

QCoro::Task<QString> RoomAdmin::setTopic(QString topic)
{
    return setState(QStringLiteral("m.room.topic"), QString(), QJsonObject{{QStringLiteral("topic"), topic}});
}

QCoro::Task<QString> RoomAdmin::setAvatar(QString mxc)
{
    return setState(QStringLiteral("m.room.avatar"), QString(), QJsonObject{{QStringLiteral("url"), mxc}});
}

QCoro::Task<QString> RoomAdmin::setPowerLevel(QString userId, qint64 level)
{
    // A power-levels event replaces the previous one whole, so the content starts from the levels
    // the room holds now; sending one user's level alone would drop all the others. The result is
    // only as fresh as the local state.
    return setState(QStringLiteral("m.room.power_levels"), QString(),
                    m_room.state().powerLevels().withUserLevel(userId, level));
}

QCoro::Task<QString> RoomAdmin::setAliases(QString canonicalAlias, QStringList altAliases)
{
    // An empty argument leaves its key out. As new content replaces the old, an empty
    // canonicalAlias clears that alias, and two empty arguments send {} and clear both fields.
    QJsonObject content;
    if (!canonicalAlias.isEmpty())
        content.insert(QStringLiteral("alias"), canonicalAlias);
    if (!altAliases.isEmpty())
        content.insert(QStringLiteral("alt_aliases"), QJsonArray::fromStringList(altAliases));
    return setState(QStringLiteral("m.room.canonical_alias"), QString(), content);
}

QCoro::Task<QString> RoomAdmin::setImagePack(QString stateKey, QJsonObject pack)
{
    return setState(imagePackType, stateKey, pack);
}

QCoro::Task<void> RoomAdmin::invite(QString userId, QString reason)
{
    return room_requests::changeMembership(m_context.transport, m_room.id(), QStringLiteral("invite"), userId, reason);
}

QCoro::Task<void> RoomAdmin::kick(QString userId, QString reason)
{
    return room_requests::changeMembership(m_context.transport, m_room.id(), QStringLiteral("kick"), userId, reason);
}

QCoro::Task<void> RoomAdmin::ban(QString userId, QString reason)
{
    return room_requests::changeMembership(m_context.transport, m_room.id(), QStringLiteral("ban"), userId, reason);
}

QCoro::Task<void> RoomAdmin::unban(QString userId, QString reason)
{
    return room_requests::changeMembership(m_context.transport, m_room.id(), QStringLiteral("unban"), userId, reason);
}

QCoro::Task<void> RoomAdmin::leave()
{
    return room_requests::leave(m_context.transport, m_room.id());
}

QCoro::Task<void> RoomAdmin::forget()
{
    return room_requests::forget(m_context.transport, m_room.id());
}

QCoro::Task<QList<RoomMember>> RoomAdmin::loadMembers()
{
    // The room may be destroyed while the request is pending. The guard lives in the coroutine
    // frame, so it can be tested afterwards without touching m_room.
    QPointer<Room> room(&m_room);
    const QList<RoomEvent> events = co_await room_requests::members(m_context.transport, m_room.id());
    QList<RoomMember> members;
    for (const RoomEvent &event : events)
        members.append(memberFromEvent(event));
    // Without the room only this update is skipped; the caller still gets the list, which was
    // built from the reply alone.
    if (room)
        m_room.applyMemberEvents(events);
    co_return members;
}

QCoro::Task<void> RoomAdmin::setAccountData(QString type, QJsonObject content)
{
    QPointer<Room> room(&m_room);
    // A failed request throws here, so the local copy changes only after the server has accepted
    // the content.
    co_await room_requests::setAccountData(m_context.transport, m_context.userId, m_room.id(), type, content);
    if (room)
        m_room.setLocalAccountData(type, content);
}

} // namespace ostrel::matrix
