#pragma once

#include "core/providers/async_value.h"
#include "core/providers/provider_container.h"
#include "features/spaces/domain/hierarchy_node.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace ostrel {

using SpaceHierarchy = AsyncValue<QList<HierarchyNode>>;

// Which sub-spaces are expanded, per root Matrix space; all collapsed at
// start, kept in memory only.
class SpaceExpandedStateNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool isExpanded(const QString &rootSpaceId, const QString &subSpaceId) const;
    Q_INVOKABLE void toggle(const QString &rootSpaceId, const QString &subSpaceId);

Q_SIGNALS:
    void changed();

private:
    QHash<QString, QSet<QString>> m_expanded;
};

// Joins the rooms that a Matrix space's tree offers, through the current
// Matrix client. The room turns into a room row once the client's next sync
// brings it into the merged room list.
class HierarchyJoinNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList joiningRoomIds READ joiningRoomIds NOTIFY joiningChanged)

public:
    explicit HierarchyJoinNotifier(ProviderContainer &container, QObject *parent = nullptr);

    QStringList joiningRoomIds() const { return m_joining.values(); }
    // Nothing without a current Matrix client; else marks the room as
    // joining until the join ends, then reports "Joined " and the name, or
    // "Failed to join: " and the error.
    Q_INVOKABLE void join(const QString &roomId, const QString &name);
    QCoro::Task<> joinRoom(QString roomId, QString name);

Q_SIGNALS:
    void joiningChanged();
    void finished(const QString &message, bool succeeded);

private:
    ProviderContainer &m_container;
    QSet<QString> m_joining;
};

extern const Provider<SpaceExpandedStateNotifier> spaceExpandedStateProvider;
extern const Provider<HierarchyJoinNotifier> hierarchyJoinProvider;
// Per Matrix space room id: its nodes through the current Matrix client,
// loaded once and kept until the client changes or the value is
// invalidated; an empty list without a client.
extern const FamilyProvider<SpaceHierarchy> spaceHierarchyProvider;

} // namespace ostrel
