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

extern const Provider<SpaceExpandedStateNotifier> spaceExpandedStateProvider;
// Per Matrix space room id: its nodes through the current Matrix client,
// loaded once and kept until the client changes or the value is
// invalidated; an empty list without a client.
extern const FamilyProvider<SpaceHierarchy> spaceHierarchyProvider;

} // namespace ostrel
