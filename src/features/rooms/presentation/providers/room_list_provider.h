#pragma once

#include "core/providers/provider_container.h"
#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/rooms/domain/room_list_source.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <vector>

namespace ostrel {

// The room list, newest activity first. In demo mode it holds the demo
// rooms; otherwise it merges the rows of its sources (every signed-in
// account in the merged mode, the active account's alone in the
// per-account mode) and merges again whenever one of them changes.
class RoomListNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int totalUnread READ totalUnread NOTIFY roomsChanged)

public:
    explicit RoomListNotifier(QList<OstrelRoomSummary> fixedRows = {}, QObject *parent = nullptr);

    // Takes the source over; its rows join the list at once.
    void addSource(RoomListSource *source);

    const QList<OstrelRoomSummary> &rooms() const { return m_rooms; }
    int totalUnread() const { return m_totalUnread; }

Q_SIGNALS:
    void roomsChanged();

private:
    // Replaces the rows of `roomIds` from `source`, keeping the order.
    void update(const RoomListSource &source, const QSet<QString> &roomIds);

    std::vector<RoomListSource *> m_sources;
    QList<OstrelRoomSummary> m_rooms;
    int m_totalUnread = 0;
    // Once many rows have changed (an initial sync, a start over a large
    // store) and the list has been quiet for a moment, the memory their
    // building freed goes back to the system: the allocator would keep it
    // for the whole run.
    QTimer m_freedMemoryReturn;
    qsizetype m_rowsChangedSinceReturn = 0;
};

// The total of the rows' unread counts; a row unread without a count (-1)
// counts as one.
int totalUnreadCount(const QList<OstrelRoomSummary> &rooms);

// Rebuilt when demo mode, the account mode, the set of Matrix clients, a
// registered protocol's accounts (a Telegram sign-in or sign-out) or
// (per-account mode) the active account changes.
extern const Provider<RoomListNotifier> roomListProvider;

} // namespace ostrel
