/*
 * Stores the room search text and the request to open its field, signalling only when the new
 * value differs.
 */
#include "features/rooms/presentation/providers/room_search_providers.h"

namespace ostrel {

void RoomSearchQueryNotifier::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

void RoomSearchActiveNotifier::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

} // namespace ostrel
