/*
 * Holds an already ordered list of room members and derives what the sheet shows for each one. The
 * caller orders the rows with the static sort and then hands them to setRows together with the
 * account's own id and power level. These two decide in data which members offer actions, so they
 * are replaced in the same reset as the rows.
 */
#include "features/rooms/presentation/models/room_member_list_model.h"

#include "features/rooms/domain/room_info_rules.h"

#include <algorithm>

namespace ostrel {

RoomMemberListModel::RoomMemberListModel(QObject *parent) : QAbstractListModel(parent) {}

void RoomMemberListModel::sort(QList<Row> &rows)
{
    // Stable, so members with equal level and equal name keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.powerLevel != b.powerLevel)
            return a.powerLevel > b.powerLevel;
        return QString::compare(a.member.name(), b.member.name(), Qt::CaseSensitive) < 0;
    });
}

void RoomMemberListModel::setRows(QList<Row> rows, const QString &ownUserId, qint64 ownLevel)
{
    // Taken before the rows are replaced, so that countChanged is sent just when the number
    // differs: 5 rows replaced by 5 others send the reset alone.
    const int before = rowCount();
    beginResetModel();
    m_rows = std::move(rows);
    m_ownUserId = ownUserId;
    m_ownLevel = ownLevel;
    endResetModel();
    if (rowCount() != before)
        Q_EMIT countChanged();
}

int RoomMemberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RoomMemberListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const std::optional<room_info_rules::RoleBadge> badge = room_info_rules::roleBadge(row.powerLevel);
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.member.name();
    case UserIdRole:
        return row.member.userId;
    case AvatarUrlRole:
        return row.member.avatarUrl;
    case PowerLevelRole:
        return row.powerLevel;
    case BadgeLabelRole:
        // A level without a badge gives an empty string rather than an undefined value.
        return badge ? badge->label : QString();
    case BadgeColorRole:
        return badge ? badge->color : QString();
    case HasActionsRole:
        // Strictly below: with an own level of 50, a member at 0 has actions, one at 50 or 100 has
        // none.
        return row.member.userId != m_ownUserId && row.powerLevel < m_ownLevel;
    default:
        return {};
    }
}

QHash<int, QByteArray> RoomMemberListModel::roleNames() const
{
    return {
        {UserIdRole, "userId"},
        {NameRole, "name"},
        {AvatarUrlRole, "avatarUrl"},
        {PowerLevelRole, "powerLevel"},
        {BadgeLabelRole, "badgeLabel"},
        {BadgeColorRole, "badgeColor"},
        {HasActionsRole, "hasActions"},
    };
}

} // namespace ostrel
