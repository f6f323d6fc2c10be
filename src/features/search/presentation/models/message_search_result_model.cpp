/*
 * Presents a flat list of message hits to item views. The hits are stored here and replaced as a
 * whole, while a room's name and picture are never stored: data() asks the lookup each time one of
 * the two room roles is read. A change on the room side therefore needs only a signal for those
 * roles, not new hits.
 */
#include "features/search/presentation/models/message_search_result_model.h"

namespace ostrel {

// The default lookup answers the room id as name, so data() has a callable lookup before
// setRoomLookup is called.
MessageSearchResultModel::MessageSearchResultModel(QObject *parent)
    : QAbstractListModel(parent), m_roomLookup([](const QString &roomId) { return SearchHitRoom{.name = roomId}; })
{
}

void MessageSearchResultModel::setRoomLookup(RoomLookup lookup)
{
    m_roomLookup = std::move(lookup);
    refreshRooms();
}

void MessageSearchResultModel::refreshRooms()
{
    // An empty model has no first or last row to name in the signal, so nothing is emitted.
    if (!m_results.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {RoomNameRole, RoomAvatarUrlRole});
}

void MessageSearchResultModel::setResults(std::vector<MessageSearchResult> results)
{
    // Equal hits cause no reset, which would make attached views drop their rows and current item.
    if (results == m_results)
        return;
    beginResetModel();
    m_results = std::move(results);
    endResetModel();
}

int MessageSearchResultModel::rowCount(const QModelIndex &parent) const
{
    // Hits have no children, so a valid parent has zero rows.
    return parent.isValid() ? 0 : int(m_results.size());
}

QVariant MessageSearchResultModel::data(const QModelIndex &index, int role) const
{
    // Also turns away an index of another model or a row past the end, so the element access below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MessageSearchResult &result = m_results[std::size_t(index.row())];
    switch (role) {
    case EventIdRole: return result.eventId;
    case RoomIdRole: return result.roomId;
    case Qt::DisplayRole:
    case BodyRole: return result.body;
    case SenderNameRole: return result.senderName;
    case TimestampRole: return result.timestamp;
    case IsServerResultRole: return result.isServerResult;
    case RoomNameRole: return m_roomLookup(result.roomId).name;
    case RoomAvatarUrlRole: return m_roomLookup(result.roomId).avatarUrl;
    default: return {};
    }
}

QHash<int, QByteArray> MessageSearchResultModel::roleNames() const
{
    return {{EventIdRole, "eventId"},   {RoomIdRole, "roomId"},       {SenderNameRole, "senderName"},
            {BodyRole, "body"},         {TimestampRole, "timestamp"}, {IsServerResultRole, "isServerResult"},
            {RoomNameRole, "roomName"}, {RoomAvatarUrlRole, "roomAvatarUrl"}};
}

} // namespace ostrel
