/*
 * Presents a SpaceRailState to QML as a flat list with one row per space. setSource copies the
 * spaces, the selected id and the unread counts out of the source, and rowCount and data answer
 * from those copies. The rows therefore show what the source held when it was set, and newer
 * values arrive with another source object.
 */
#include "features/spaces/presentation/models/space_rail_model.h"

#include "features/rooms/domain/room_list_entries.h"
#include "features/spaces/domain/space_rail_rules.h"

#include <QFileInfo>
#include <QUrl>

namespace ostrel {
namespace {

QList<qint64> idsOf(const QList<SpaceModel> &spaces)
{
    QList<qint64> ids;
    for (const SpaceModel &space : spaces)
        ids.append(space.id);
    return ids;
}

} // namespace

SpaceRailModel::SpaceRailModel(QObject *parent) : QAbstractListModel(parent) {}

void SpaceRailModel::setSource(SpaceRailState *source)
{
    if (m_source == source)
        return;
    m_source = source;
    const QList<SpaceModel> spaces = source ? source->spaces() : QList<SpaceModel>{};
    QHash<qint64, int> unread;
    // A null source gives an empty list, so the loop body does not run and source is not
    // dereferenced.
    for (const SpaceModel &space : spaces)
        unread.insert(space.id, source->unreadCount(space.id));
    const qint64 selectedId = source ? source->selectedId() : 0;
    // Equal ids in equal order mean the same rows, so dataChanged is enough and views can keep
    // their delegates. A space added, removed or moved needs the reset: ids 1, 2, 3 becoming 2, 1,
    // 3 differ here.
    if (idsOf(spaces) != idsOf(m_spaces)) {
        beginResetModel();
        m_spaces = spaces;
        m_selectedId = selectedId;
        m_unread = std::move(unread);
        endResetModel();
    } else {
        m_spaces = spaces;
        m_selectedId = selectedId;
        m_unread = std::move(unread);
        // An empty list has no last row; the range would end at row -1.
        if (!m_spaces.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_spaces.size()) - 1));
    }
    Q_EMIT sourceChanged();
}

int SpaceRailModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_spaces.size());
}

QVariant SpaceRailModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SpaceModel &space = m_spaces.at(index.row());
    // A picture whose file is gone shows the swirl alone.
    const bool hasPicture = space.avatarPath && QFileInfo::exists(*space.avatarPath);
    switch (role) {
    case SpaceIdRole: return space.id;
    case NameRole: return space.name;
    case LabelRole: return spaceAbbreviation(space.name);
    case EmojiRole: return space.emoji.value_or(QString());
    case PictureRole: return hasPicture ? QUrl::fromLocalFile(*space.avatarPath) : QUrl();
    // True for a stored path even when its file is gone, while PictureRole is then an empty URL.
    case HasPictureRole: return space.avatarPath.has_value();
    case IsManualRole: return space.filterType == SpaceFilterType::Manual;
    case IsMatrixSpaceRole: return space.filterType == SpaceFilterType::MatrixSpace;
    case SelectedRole: return space.id == m_selectedId;
    case UnreadCountRole: return m_unread.value(space.id);
    case BadgeTextRole: return unreadBadgeText(m_unread.value(space.id));
    }
    return {};
}

QHash<int, QByteArray> SpaceRailModel::roleNames() const
{
    return {{SpaceIdRole, "spaceId"},         {NameRole, "name"},       {LabelRole, "label"},
            {EmojiRole, "emoji"},             {PictureRole, "picture"}, {HasPictureRole, "hasPicture"},
            {IsManualRole, "isManual"},       {IsMatrixSpaceRole, "isMatrixSpace"},
            {SelectedRole, "selected"},       {UnreadCountRole, "unreadCount"},
            {BadgeTextRole, "badgeText"}};
}

} // namespace ostrel
