/*
 * Filters a room list by search text and adds a ticked role computed from m_selection. The
 * selection is kept by room id apart from the rows, so filtering and changes to the list leave it
 * alone. toggle() edits it and refreshes the visible row; done() hands it to the repository.
 */
#include "features/spaces/presentation/models/room_picker_model.h"

namespace ostrel {

RoomPickerModel::RoomPickerModel(SpaceModel space, std::shared_ptr<SpacesRepositoryImpl> repository, QObject *parent)
    : QSortFilterProxyModel(parent), m_space(std::move(space)), m_repository(std::move(repository)), m_selection(m_space.manualRoomIds())
{
    // toggle() removes one occurrence, so a doubled id would stay ticked after unticking.
    m_selection.removeDuplicates();
    setFilterRole(RoomListModel::DisplayNameRole);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSourceModel(&m_rooms);
    connect(&m_rooms, &RoomListModel::sourceChanged, this, &RoomPickerModel::sourceChanged);
}

RoomPickerModel::~RoomPickerModel()
{
    // Let go of the room list before it goes, while the selection stands.
    setSourceModel(nullptr);
}

void RoomPickerModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    setFilterFixedString(text);
    Q_EMIT searchTextChanged();
}

void RoomPickerModel::toggle(const QString &roomId)
{
    if (!m_selection.removeOne(roomId))
        m_selection.append(roomId);
    // Walks the filtered rows; a room hidden by the search has no row to refresh, but its
    // selection changes all the same.
    for (int row = 0; row < rowCount(); ++row) {
        if (index(row, 0).data(RoomListModel::RoomIdRole) == roomId)
            Q_EMIT dataChanged(index(row, 0), index(row, 0), {TickedRole});
    }
    Q_EMIT selectionChanged();
}

void RoomPickerModel::done()
{
    // Copied so that the write does not depend on the picker, which may be gone when it runs.
    const QStringList chosen = m_selection;
    // Not awaited: the picker closes at once.
    m_repository->modifySpace(m_space.id, [chosen](const SpaceModel &current) { return std::optional(current.withManualRoomIds(chosen)); });
}

QVariant RoomPickerModel::data(const QModelIndex &index, int role) const
{
    if (role == TickedRole)
        return checkIndex(index, CheckIndexOption::IndexIsValid) ? QVariant(m_selection.contains(index.data(RoomListModel::RoomIdRole).toString())) : QVariant();
    return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> RoomPickerModel::roleNames() const
{
    QHash<int, QByteArray> roles = m_rooms.roleNames();
    roles.insert(TickedRole, "ticked");
    return roles;
}

} // namespace ostrel
