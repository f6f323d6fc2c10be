/*
 * Narrows a room list to the Matrix rooms whose display name contains the query, ignoring case.
 * The list's own sourceChanged signal is passed on.
 */
#include "features/chat/presentation/models/forward_room_list_model.h"

namespace ostrel {

ForwardRoomListModel::ForwardRoomListModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    connect(&m_rooms, &RoomListModel::sourceChanged, this, &ForwardRoomListModel::sourceChanged);
    setSourceModel(&m_rooms);
}

void ForwardRoomListModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    // The rows are filtered before the signal, so its handlers see the new result.
    invalidateFilter();
    Q_EMIT queryChanged();
}

bool ForwardRoomListModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex row = m_rooms.index(sourceRow, 0, sourceParent);
    // An empty query is contained in every name, so it lets all Matrix rooms through.
    return row.data(RoomListModel::ProtocolRole).toString() == QLatin1String("matrix")
        && row.data(RoomListModel::DisplayNameRole).toString().contains(m_query, Qt::CaseInsensitive);
}

} // namespace ostrel
