#pragma once

#include "matrix/api/directory_requests.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrel {

// One room or sub-space of a Matrix space's hierarchy.
struct HierarchyNode
{
    QString roomId;
    QString name; // the room id when the room has no name
    std::optional<QString> topic;
    bool isSpace = false;
    qint64 numJoinedMembers = 0;
    bool isJoined = false; // the client holds the room
    std::optional<QString> avatarUrl;
    QList<HierarchyNode> children;

    bool operator==(const HierarchyNode &) const = default;
};

// The top-level nodes of `spaceId` from the first page of its hierarchy:
// its children in the order of its "m.space.child" events, or, when none of
// them is in the page, every other room of the page flat. Children missing
// from the page are left out, and so is a child that already stands on the
// path down to it, so that loops end; a tree of more than 10,000 nodes is
// cut there. `avatarAddress` turns a content URI into a download address.
QList<HierarchyNode> buildHierarchy(const matrix::directory_requests::HierarchyPage &page, const QString &spaceId,
                                    const QSet<QString> &joinedRoomIds, const std::function<QString(const QString &)> &avatarAddress);

// One row of the flattened tree: a sub-space's header, or a room.
struct HierarchyRow
{
    HierarchyNode node; // without its children
    int depth = 0;
    bool isExpanded = false; // headers only
    bool hasChildren = false;
};

// The rows of `nodes` depth first; a sub-space's children follow it only
// while `isExpanded(its room id)`.
QList<HierarchyRow> flattenHierarchy(const QList<HierarchyNode> &nodes, const std::function<bool(const QString &)> &isExpanded);

} // namespace ostrel
