/*
 * Builds the visible rows of one Matrix space's tree. attach() takes the provider container and
 * calls reload(), which reads the hierarchy, the room list and the expansion state, listens to
 * them, flattens the tree and looks up each node in the room list by room id. setRows() then
 * decides between an update in place and a full reset, and the status follows. The setters reload
 * at once when a container is attached; invalidations and explore toggles go through m_reloadLater
 * instead.
 */
#include "features/spaces/presentation/models/space_hierarchy_tree_model.h"

#include "core/extensions/datetime_extensions.h"
#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/domain/room_list_entries.h"
#include "features/rooms/presentation/providers/room_list_provider.h"

namespace ostrel {

// The room's presence is part of the key because outside explore it turns an unjoined row into a
// room row, which calls for a reset and not an update.
bool SpaceHierarchyTreeModel::Row::sameKey(const Row &other) const
{
    return tree.node.roomId == other.tree.node.roomId && tree.depth == other.tree.depth && room.has_value() == other.room.has_value();
}

SpaceHierarchyTreeModel::SpaceHierarchyTreeModel(QObject *parent) : QAbstractListModel(parent) {}

SpaceHierarchyTreeModel::SpaceHierarchyTreeModel(ProviderContainer &container, QObject *parent) : QAbstractListModel(parent)
{
    attach(&container);
}

void SpaceHierarchyTreeModel::componentComplete()
{
    attach(providerContainerOf(this));
}

void SpaceHierarchyTreeModel::attach(ProviderContainer *container)
{
    m_container = container;
    // Without a container the model stays empty and the setters just store their values.
    if (!m_container)
        return;
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider, const QString &key) {
        // An empty key counts for all spaces; a hierarchy key naming another space is ignored.
        if (provider == &roomListProvider || provider == &spaceExpandedStateProvider
            || (provider == &spaceHierarchyProvider && (key.isEmpty() || key == m_matrixSpaceId)))
            m_reloadLater.request();
    });
    reload();
}

void SpaceHierarchyTreeModel::setMatrixSpaceId(const QString &matrixSpaceId)
{
    if (m_matrixSpaceId == matrixSpaceId)
        return;
    m_matrixSpaceId = matrixSpaceId;
    // Expansion in explore mode belongs to the root shown, so the new space starts with its
    // sub-spaces collapsed.
    m_openSubSpaces.clear();
    Q_EMIT matrixSpaceIdChanged();
    if (m_container)
        reload();
}

void SpaceHierarchyTreeModel::setExplore(bool explore)
{
    if (m_explore == explore)
        return;
    m_explore = explore;
    Q_EMIT exploreChanged();
    if (m_container)
        reload();
}

QString SpaceHierarchyTreeModel::error() const
{
    return m_hierarchy ? m_hierarchy->error() : QString();
}

QString SpaceHierarchyTreeModel::statusOfHierarchy() const
{
    // No hierarchy means that no space is chosen or nothing is attached yet, which counts as
    // ready. Data also wins over an error.
    if (!m_hierarchy || m_hierarchy->hasData())
        return QStringLiteral("ready");
    return m_hierarchy->hasError() ? QStringLiteral("error") : QStringLiteral("loading");
}

bool SpaceHierarchyTreeModel::isExpanded(const QString &subSpaceId) const
{
    // Outside explore this needs m_expanded, so reload() reads that provider before it flattens
    // the tree.
    return m_explore ? m_openSubSpaces.contains(subSpaceId) : m_expanded->isExpanded(m_matrixSpaceId, subSpaceId);
}

void SpaceHierarchyTreeModel::toggle(const QString &subSpaceId)
{
    if (m_explore) {
        if (!m_openSubSpaces.remove(subSpaceId))
            m_openSubSpaces.insert(subSpaceId);
        // The set has no change signal, unlike m_expanded, so the reload is asked for here.
        m_reloadLater.request();
    } else if (m_expanded) {
        m_expanded->toggle(m_matrixSpaceId, subSpaceId);
    }
}

void SpaceHierarchyTreeModel::retry()
{
    if (m_container && !m_matrixSpaceId.isEmpty())
        m_container->invalidate(spaceHierarchyProvider, m_matrixSpaceId);
}

// Provider values are dropped inside the emission that announces it; the
// new ones are read once it has ended.
void SpaceHierarchyTreeModel::reload()
{
    // A provider may hand back the same object as before; without this, each pass would add
    // another connection and one change would run reload() several times. The pointers are null on
    // the first pass.
    for (QObject *source : {static_cast<QObject *>(m_hierarchy.get()), static_cast<QObject *>(m_roomList.get()),
                            static_cast<QObject *>(m_expanded.get())}) {
        if (source)
            disconnect(source, nullptr, this, nullptr);
    }
    m_hierarchy = m_matrixSpaceId.isEmpty() ? nullptr : m_container->read(spaceHierarchyProvider, m_matrixSpaceId);
    m_roomList = m_container->read(roomListProvider);
    m_expanded = m_container->read(spaceExpandedStateProvider);
    if (m_hierarchy)
        connect(m_hierarchy.get(), &AsyncState::changed, this, &SpaceHierarchyTreeModel::reload);
    connect(m_roomList.get(), &RoomListNotifier::roomsChanged, this, &SpaceHierarchyTreeModel::reload);
    connect(m_expanded.get(), &SpaceExpandedStateNotifier::changed, this, &SpaceHierarchyTreeModel::reload);

    // The pointers reach into the room list and serve this call alone; rows take copies of the
    // summaries.
    QHash<QString, const OstrelRoomSummary *> rooms;
    for (const OstrelRoomSummary &room : m_roomList->rooms())
        rooms.insert(room.roomId, &room);
    // While loading, or after a failure without a value, the tree is empty and the status tells
    // why.
    const QList<HierarchyNode> nodes = m_hierarchy && m_hierarchy->value() ? *m_hierarchy->value() : QList<HierarchyNode>{};
    QList<Row> rows;
    for (HierarchyRow &tree : flattenHierarchy(nodes, [this](const QString &id) { return isExpanded(id); })) {
        const OstrelRoomSummary *held = rooms.value(tree.node.roomId);
        // Sub-spaces and explore nodes show the hierarchy's own data, so they get no summary; held
        // still records that the room list has them.
        const OstrelRoomSummary *room = tree.node.isSpace || m_explore ? nullptr : held;
        // Moves tree, so the lookups by its node have to come first.
        rows.append(Row{std::move(tree), room ? std::optional(*room) : std::nullopt, held != nullptr});
    }
    setRows(std::move(rows));
    const QString status = statusOfHierarchy();
    // Compared after the rows are set, so a statusChanged handler finds the new rows.
    if (status != m_status) {
        m_status = status;
        Q_EMIT statusChanged();
    }
}

// Rows that keep their place are updated; any other change replaces them all.
void SpaceHierarchyTreeModel::setRows(QList<Row> rows)
{
    // The size goes first: std::equal is given no end for m_rows and would read past it if rows
    // were longer.
    const bool sameKeys = rows.size() == m_rows.size()
                          && std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const Row &a, const Row &b) { return a.sameKey(b); });
    if (!sameKeys) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    m_rows = std::move(rows);
    // No roles are named, so views read them all again. An empty list has no last row to point at.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

int SpaceHierarchyTreeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SpaceHierarchyTreeModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    const HierarchyNode &node = row.tree.node;
    static const OstrelRoomSummary noRoom;
    const OstrelRoomSummary &room = row.room ? *row.room : noRoom;
    switch (role) {
    case KindRole: return kindOf(row);
    case RoomIdRole: return node.roomId;
    case NameRole: return row.room ? room.displayName : node.name;
    case TopicRole: return node.topic.value_or(QString());
    case AvatarUrlRole: return row.room ? room.avatarUrl.value_or(QString()) : node.avatarUrl.value_or(QString());
    case MemberCountRole: return node.numJoinedMembers;
    case DepthRole: return row.tree.depth;
    case ExpandedRole: return row.tree.isExpanded;
    case SubtitleRole: return row.room ? roomSubtitle(room) : QString();
    case TimeLabelRole: return room.lastMessageTimestamp ? DateTimeX::chatTimestamp(*room.lastMessageTimestamp) : QString();
    case UnreadCountRole: return room.unreadCount;
    case HighlightRole: return room.highlightCount > 0;
    case BadgeTextRole: return unreadBadgeText(room.unreadCount);
    case IsEncryptedRole: return room.isEncrypted;
    case ProtocolRole: return room.protocol;
    case IsSpaceRole: return node.isSpace;
    // Either source is enough: a room joined after the hierarchy was loaded can already be held
    // while the node still says otherwise.
    case IsJoinedRole: return node.isJoined || row.held;
    case HasChildrenRole: return row.tree.hasChildren;
    }
    return {};
}

QString SpaceHierarchyTreeModel::kindOf(const Row &row) const
{
    // Tested before the sub-space case, since in explore a sub-space is a node too.
    if (m_explore)
        return QStringLiteral("node");
    if (row.tree.node.isSpace)
        return QStringLiteral("header");
    return row.room ? QStringLiteral("room") : QStringLiteral("unjoined");
}

QHash<int, QByteArray> SpaceHierarchyTreeModel::roleNames() const
{
    return {{KindRole, "kind"},
            {RoomIdRole, "roomId"},
            {NameRole, "name"},
            {TopicRole, "topic"},
            {AvatarUrlRole, "avatarUrl"},
            {MemberCountRole, "memberCount"},
            {DepthRole, "depth"},
            {ExpandedRole, "expanded"},
            {SubtitleRole, "subtitle"},
            {TimeLabelRole, "timeLabel"},
            {UnreadCountRole, "unreadCount"},
            {HighlightRole, "highlight"},
            {BadgeTextRole, "badgeText"},
            {IsEncryptedRole, "isEncrypted"},
            {ProtocolRole, "protocol"},
            {IsSpaceRole, "isSpace"},
            {IsJoinedRole, "isJoined"},
            {HasChildrenRole, "hasChildren"}};
}

} // namespace ostrel
