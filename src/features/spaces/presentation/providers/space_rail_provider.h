#pragma once

#include "core/providers/provider_container.h"
#include "features/spaces/domain/space_model.h"

#include <QHash>
#include <QList>
#include <QObject>

namespace ostrel {

// What the rail and the tab bar show: the active spaces in stored order,
// the space in effect and each space's unread total; a new value after any
// change of them.
class SpaceRailState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 selectedId READ selectedId CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)

public:
    SpaceRailState(QList<SpaceModel> spaces, qint64 selectedId, QHash<qint64, int> unreadCounts, QObject *parent = nullptr);

    const QList<SpaceModel> &spaces() const { return m_spaces; }
    qint64 selectedId() const { return m_selectedId; }
    int count() const { return int(m_spaces.size()); }
    int unreadCount(qint64 spaceId) const { return m_unreadCounts.value(spaceId); }

private:
    QList<SpaceModel> m_spaces;
    qint64 m_selectedId = 0;
    QHash<qint64, int> m_unreadCounts;
};

extern const Provider<SpaceRailState> spaceRailProvider;

} // namespace ostrel
