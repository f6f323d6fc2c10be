/*
 * Builds the tree of a space from one page of rooms and turns such a tree into rows for display.
 * The builder first indexes the page by room id and by parent, then childrenOf() and node() call
 * each other to grow the tree downwards. The path of ancestors ends loops, while a node budget
 * shared by the whole build limits its size. When the space has no children in the page, a flat
 * list takes the tree's place. Flattening is a separate walk that asks the caller which sub-spaces
 * are open.
 */
#include "features/spaces/domain/hierarchy_node.h"

namespace ostrel {

namespace {

using matrix::directory_requests::HierarchyRoom;

// Sub-spaces that list each other along many paths would make a tree that
// grows exponentially with their number; past this many nodes the rest of
// the tree is left out.
constexpr int maxTreeNodes = 10000;

class HierarchyBuilder
{
public:
    // Keeps references to `joined` and `avatar`, so both must outlive the builder; the rooms are
    // copied.
    HierarchyBuilder(const QList<HierarchyRoom> &rooms, const QSet<QString> &joined, const std::function<QString(const QString &)> &avatar)
        : m_joined(joined), m_avatar(avatar)
    {
        for (const HierarchyRoom &room : rooms)
            m_rooms.insert(room.roomId, room);
        // A room listed twice counts as its later entry, children included.
        for (const HierarchyRoom &room : std::as_const(m_rooms)) {
            QStringList children;
            for (const matrix::RoomEvent &event : room.childrenState) {
                const QString childId = event.stateKey.value_or(QString());
                // Testing against the page here means that node() can look up a child's room
                // without checking. A child named by two events keeps its first position.
                if (m_rooms.contains(childId) && !children.contains(childId))
                    children.append(childId);
            }
            // Parents without a usable child get no entry, which is what hasChildren() relies on.
            if (!children.isEmpty())
                m_children.insert(room.roomId, children);
        }
    }

    bool hasChildren(const QString &roomId) const { return m_children.contains(roomId); }

    // `path` is a copy, so siblings don't see each other's branches: a room listed by two
    // sub-spaces appears under both. If A lists B and B lists A, the tree from A holds B, and A is
    // skipped below it because the path is then A, B.
    QList<HierarchyNode> childrenOf(const QString &roomId, QStringList path) const
    {
        path.append(roomId);
        QList<HierarchyNode> nodes;
        for (const QString &childId : m_children.value(roomId)) {
            if (!path.contains(childId) && m_nodesLeft > 0)
                nodes.append(node(childId, path));
        }
        return nodes;
    }

    HierarchyNode node(const QString &roomId, const QStringList &path) const
    {
        // Counted before the children are built, so the budget is spent depth first and an early
        // deep branch can use up what later siblings would need.
        --m_nodesLeft;
        const HierarchyRoom &room = m_rooms[roomId];
        return {.roomId = roomId,
                .name = room.name.isEmpty() ? roomId : room.name,
                .topic = room.topic.isEmpty() ? std::nullopt : std::optional<QString>(room.topic),
                .isSpace = room.roomType == QLatin1String("m.space"),
                .numJoinedMembers = room.joinedMembers,
                .isJoined = m_joined.contains(roomId),
                .avatarUrl = room.avatarUrl.isEmpty() ? std::nullopt : std::optional<QString>(m_avatar(room.avatarUrl)),
                .children = childrenOf(roomId, path)};
    }

    QList<HierarchyNode> flat(const QList<HierarchyRoom> &rooms, const QString &spaceId) const
    {
        QList<HierarchyNode> nodes;
        // Starting with the space's own id keeps it out of its own list.
        QSet<QString> seen{spaceId};
        for (const HierarchyRoom &room : rooms) {
            if (seen.contains(room.roomId))
                continue;
            seen.insert(room.roomId);
            HierarchyNode leaf = node(room.roomId, {room.roomId});
            // node() also builds the room's subtree, which a flat list doesn't show.
            leaf.children.clear();
            nodes.append(leaf);
        }
        return nodes;
    }

private:
    QHash<QString, HierarchyRoom> m_rooms;
    QHash<QString, QStringList> m_children;
    const QSet<QString> &m_joined;
    const std::function<QString(const QString &)> &m_avatar;
    // Mutable because the const building methods count it down; it is never reset, so one builder
    // serves one build.
    mutable int m_nodesLeft = maxTreeNodes;
};

void flattenInto(QList<HierarchyRow> &rows, const QList<HierarchyNode> &nodes, int depth, const std::function<bool(const QString &)> &isExpanded)
{
    for (const HierarchyNode &node : nodes) {
        HierarchyNode bare = node;
        bare.children.clear();
        // The callback is asked about sub-spaces only; an ordinary room is never expanded.
        const bool expanded = node.isSpace && isExpanded(node.roomId);
        // `hasChildren` comes from the full node, as `bare` has already lost its children. A
        // collapsed sub-space therefore still reports them.
        rows.append({bare, depth, expanded, !node.children.isEmpty()});
        if (expanded)
            flattenInto(rows, node.children, depth + 1, isExpanded);
    }
}

} // namespace

QList<HierarchyNode> buildHierarchy(const matrix::directory_requests::HierarchyPage &page, const QString &spaceId,
                                    const QSet<QString> &joinedRoomIds, const std::function<QString(const QString &)> &avatarAddress)
{
    if (page.rooms.isEmpty())
        return {};
    const HierarchyBuilder builder(page.rooms, joinedRoomIds, avatarAddress);
    if (builder.hasChildren(spaceId))
        return builder.childrenOf(spaceId, {});
    return builder.flat(page.rooms, spaceId);
}

QList<HierarchyRow> flattenHierarchy(const QList<HierarchyNode> &nodes, const std::function<bool(const QString &)> &isExpanded)
{
    QList<HierarchyRow> rows;
    flattenInto(rows, nodes, 0, isExpanded);
    return rows;
}

} // namespace ostrel
