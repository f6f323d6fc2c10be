#pragma once

#include "matrix/rooms/room_state.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

namespace ostrel::matrix {

class Room;
struct ClientContext;

// The changes to one room other than its timeline: state writes, membership
// of others and of the account, the member list, room account data. Each
// goes to the server; the room shows the result when the sync brings it
// (account data and the member list are applied at once).
class RoomAdmin
{
public:
    // The image packs of a room, as other clients read them.
    static constexpr QLatin1String imagePackType{"im.ponies.room_emotes"};

    RoomAdmin(Room &room, ClientContext &context);

    QCoro::Task<QString> setState(QString type, QString stateKey, QJsonObject content);
    QCoro::Task<QString> setName(QString name);
    QCoro::Task<QString> setTopic(QString topic);
    QCoro::Task<QString> setAvatar(QString mxc);
    // Rewrites the power-levels content with the user's new level.
    QCoro::Task<QString> setPowerLevel(QString userId, qint64 level);
    QCoro::Task<QString> setAliases(QString canonicalAlias, QStringList altAliases);
    QCoro::Task<QString> setImagePack(QString stateKey, QJsonObject pack);

    QCoro::Task<void> invite(QString userId, QString reason = QString());
    QCoro::Task<void> kick(QString userId, QString reason = QString());
    QCoro::Task<void> ban(QString userId, QString reason = QString());
    QCoro::Task<void> unban(QString userId, QString reason = QString());
    QCoro::Task<void> leave();
    QCoro::Task<void> forget();

    // The members who have not left (join, invite, knock, ban), from the
    // server; applied to the room's state.
    QCoro::Task<QList<RoomMember>> loadMembers();
    QCoro::Task<void> setAccountData(QString type, QJsonObject content);

private:
    Room &m_room;
    ClientContext &m_context;
};

} // namespace ostrel::matrix
