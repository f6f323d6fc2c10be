/*
 * Collects public rooms page by page into list rows. reset() starts a new listing and append()
 * adds pages to it. Two id sets work beside the rows: m_listed holds the ids already shown, so
 * that append() can drop repeats, and m_joined answers the joined role, which markJoined() can
 * change later without touching the rows.
 */
#include "features/spaces/presentation/models/public_room_list_model.h"

#include "matrix/media/mxc.h"

namespace ostrel {

PublicRoomListModel::PublicRoomListModel(QObject *parent) : QAbstractListModel(parent) {}

void PublicRoomListModel::reset(QSet<QString> joined, QUrl homeserver)
{
    beginResetModel();
    m_rooms.clear();
    m_listed.clear();
    m_joined = std::move(joined);
    m_homeserver = std::move(homeserver);
    endResetModel();
}

void PublicRoomListModel::markJoined(const QString &roomId)
{
    if (m_joined.contains(roomId))
        return;
    // Kept even when no row has the room yet, so a later page shows it as joined.
    m_joined.insert(roomId);
    for (qsizetype row = 0; row < m_rooms.size(); ++row) {
        if (m_rooms.at(row).roomId == roomId) {
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed, {IsJoinedRole});
            // append() lets an id in once, so no further row can match.
            return;
        }
    }
}

void PublicRoomListModel::append(const QList<matrix::directory_requests::PublicRoom> &rooms)
{
    QList<matrix::directory_requests::PublicRoom> fresh;
    for (const auto &room : rooms) {
        if (!room.roomId.isEmpty() && !m_listed.contains(room.roomId)) {
            // Recorded inside the loop, so a repeat within one page is dropped as well as one from
            // an earlier page.
            m_listed.insert(room.roomId);
            fresh.append(room);
        }
    }
    // Without new rows the range below would end before it starts; 20 rows and 5 fresh ones give
    // 20 to 24.
    if (fresh.isEmpty())
        return;
    beginInsertRows({}, rowCount(), rowCount() + static_cast<int>(fresh.size()) - 1);
    m_rooms.append(fresh);
    endInsertRows();
}

int PublicRoomListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rooms.size());
}

QVariant PublicRoomListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto &room = m_rooms.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        // Falls back from the name to the alias and then to the id, which append() has made sure
        // is not empty.
        if (!room.name.isEmpty())
            return room.name;
        return room.canonicalAlias.isEmpty() ? room.roomId : room.canonicalAlias;
    case RoomIdRole:
        return room.roomId;
    case TopicRole:
        return room.topic;
    case AvatarUrlRole:
        return matrix::mxcToThumbnailUrl(room.avatarUrl, m_homeserver).value_or(QString());
    case MemberCountRole:
        return room.joinedMembers;
    case IsSpaceRole:
        return room.roomType == QLatin1String("m.space");
    case IsJoinedRole:
        return m_joined.contains(room.roomId);
    default:
        return {};
    }
}

QHash<int, QByteArray> PublicRoomListModel::roleNames() const
{
    return {
        {RoomIdRole, "roomId"},
        {NameRole, "name"},
        {TopicRole, "topic"},
        {AvatarUrlRole, "avatarUrl"},
        {MemberCountRole, "memberCount"},
        {IsSpaceRole, "isSpace"},
        {IsJoinedRole, "isJoined"},
    };
}

} // namespace ostrel
